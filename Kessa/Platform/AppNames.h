// What the installed desktop files say about an application id (the lower-case WM_CLASS class, or a
// desktop-file id): its display name, and whether it opens web addresses. One implementation reads
// them through GIO; tests use a fake.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace kessa {

class AppNames {
  public:
    virtual ~AppNames() = default;
    // The Name of the desktop file whose id, or whose StartupWMClass in lower case, equals the id;
    // none when no desktop file matches.
    virtual std::optional<std::string> name(const std::string& appID) = 0;
    // Whether a matching desktop file is one of the handlers of "https" addresses.
    virtual bool showsWebPages(const std::string& appID) = 0;
    // The id of the first matching desktop file, without ".desktop"; none when none matches.
    virtual std::optional<std::string> desktopID(const std::string& appID) = 0;
};

// Reads the desktop files through GIO on every call (they change when applications are installed).
std::unique_ptr<AppNames> makeGioAppNames();

class FakeAppNames final : public AppNames {
  public:
    std::map<std::string, std::string> names;
    std::set<std::string> webApps;
    std::map<std::string, std::string> desktopIDs;

    std::optional<std::string> name(const std::string& appID) override {
        auto found = names.find(appID);
        if (found == names.end()) return std::nullopt;
        return found->second;
    }
    bool showsWebPages(const std::string& appID) override { return webApps.contains(appID); }
    std::optional<std::string> desktopID(const std::string& appID) override {
        auto found = desktopIDs.find(appID);
        if (found == desktopIDs.end()) return std::nullopt;
        return found->second;
    }
};

}  // namespace kessa

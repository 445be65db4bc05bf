#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <cctype>

#include "Kessa/Platform/AppNames.h"

namespace kessa {
namespace {

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The desktop file's id without ".desktop".
std::optional<std::string> idOf(GAppInfo* info) {
    const char* id = g_app_info_get_id(info);
    if (id == nullptr) return std::nullopt;
    std::string name = id;
    if (name.ends_with(".desktop")) name.resize(name.size() - 8);
    return name;
}

// Whether the desktop file stands for the app id: its id without ".desktop", or its window class.
bool matches(GAppInfo* info, const std::string& appID) {
    if (idOf(info) == appID) return true;
    if (G_IS_DESKTOP_APP_INFO(info)) {
        const char* windowClass = g_desktop_app_info_get_startup_wm_class(G_DESKTOP_APP_INFO(info));
        if (windowClass != nullptr && lower(windowClass) == appID) return true;
    }
    return false;
}

// The first desktop file of the list that stands for the id; the list is freed.
template <typename Take>
auto firstMatch(GList* list, const std::string& appID, Take take) -> decltype(take(nullptr)) {
    decltype(take(nullptr)) result{};
    for (GList* item = list; item != nullptr; item = item->next) {
        auto* info = static_cast<GAppInfo*>(item->data);
        if (!result && matches(info, appID)) result = take(info);
    }
    g_list_free_full(list, g_object_unref);
    return result;
}

class GioAppNames final : public AppNames {
  public:
    std::optional<std::string> name(const std::string& appID) override {
        if (appID.empty()) return std::nullopt;
        return firstMatch(g_app_info_get_all(), appID, [](GAppInfo* info) -> std::optional<std::string> {
            if (info == nullptr) return std::nullopt;
            const char* name = g_app_info_get_name(info);
            if (name == nullptr || *name == '\0') return std::nullopt;
            return std::string(name);
        });
    }

    std::optional<std::string> desktopID(const std::string& appID) override {
        if (appID.empty()) return std::nullopt;
        return firstMatch(g_app_info_get_all(), appID, [](GAppInfo* info) -> std::optional<std::string> {
            if (info == nullptr) return std::nullopt;
            return idOf(info);
        });
    }

    bool showsWebPages(const std::string& appID) override {
        if (appID.empty()) return false;
        return firstMatch(g_app_info_get_all_for_type("x-scheme-handler/https"), appID,
                          [](GAppInfo* info) { return info != nullptr; });
    }
};

}  // namespace

std::unique_ptr<AppNames> makeGioAppNames() {
    return std::make_unique<GioAppNames>();
}

}  // namespace kessa

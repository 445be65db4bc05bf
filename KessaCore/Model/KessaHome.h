// The data folder: every file the program keeps lives below `root`. Resolving it at start-up
// honours KESSA_HOME and takes over the folder of the product's former name once.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "KessaCore/Model/AppIdentity.h"

namespace kessa {

class KessaHome {
public:
    explicit KessaHome(std::filesystem::path root) : root_(std::move(root)) {}

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path settingsFile() const { return root_ / "settings.json"; }
    std::filesystem::path modes() const { return root_ / "modes"; }
    std::filesystem::path recordings() const { return root_ / "recordings"; }
    std::filesystem::path models() const { return root_ / "Models"; }

    // Never fails: a failed takeover of the former folder is logged and resolving goes on.
    static KessaHome resolve(const std::map<std::string, std::string>& environment, AppIdentity identity,
                             const std::filesystem::path& support);
    // The process environment as a map, for resolve().
    static std::map<std::string, std::string> processEnvironment();
    // $XDG_DATA_HOME, else ~/.local/share.
    static std::filesystem::path defaultSupportFolder();

    // Creates root, modes, recordings and Models in that order; the first failure is thrown.
    void prepare() const;

    bool operator==(const KessaHome&) const = default;

private:
    std::filesystem::path root_;
};

// "~" or "~user" at the start of a path, as the user's home folder; anything else unchanged.
std::string expandTilde(const std::string& path);

}  // namespace kessa

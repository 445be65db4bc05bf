// What this build was configured with (CMake cache values), and the per-user folders the shell keeps
// its own files in before the data folder exists.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace kessa::BuildInfo {

// The desktop id and WM_CLASS base: "app.kessa.Kessa", "app.kessa.Kessa.dev" for the development build.
std::string applicationID();
// KESSA_VERSION; empty for a build without one.
std::string version();
// "dev" when the build has no version.
std::string versionLabel();
// KESSA_UPDATE_FEED_URL and KESSA_UPDATE_PUBLIC_KEY; empty when not configured.
std::string updateFeedURL();
std::string updatePublicKey();

// An XDG base folder: the variable's value when it is an absolute path, else the fallback under the
// user's home folder (for example ".config").
std::filesystem::path xdgFolder(const std::map<std::string, std::string>& environment,
                                const std::string& variable, const std::string& fallback);

}  // namespace kessa::BuildInfo

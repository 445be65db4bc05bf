#include "Kessa/State/BuildInfo.h"

#include "KessaCore/Model/KessaHome.h"

#ifndef KESSA_APP_ID
#define KESSA_APP_ID "app.kessa.Kessa"
#endif
#ifndef KESSA_VERSION
#define KESSA_VERSION ""
#endif
#ifndef KESSA_UPDATE_FEED_URL
#define KESSA_UPDATE_FEED_URL ""
#endif
#ifndef KESSA_UPDATE_PUBLIC_KEY
#define KESSA_UPDATE_PUBLIC_KEY ""
#endif

namespace kessa::BuildInfo {

std::string applicationID() {
    return KESSA_APP_ID;
}
std::string version() {
    return KESSA_VERSION;
}
std::string versionLabel() {
    return version().empty() ? "dev" : version();
}
std::string updateFeedURL() {
    return KESSA_UPDATE_FEED_URL;
}
std::string updatePublicKey() {
    return KESSA_UPDATE_PUBLIC_KEY;
}

std::filesystem::path xdgFolder(const std::map<std::string, std::string>& environment,
                                const std::string& variable, const std::string& fallback) {
    if (auto found = environment.find(variable);
        found != environment.end() && found->second.starts_with('/')) {
        return found->second;
    }
    auto home = environment.find("HOME");
    if (home != environment.end() && home->second.starts_with('/'))
        return std::filesystem::path(home->second) / fallback;
    return std::filesystem::path(expandTilde("~")) / fallback;
}

}  // namespace kessa::BuildInfo

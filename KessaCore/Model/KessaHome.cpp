#include "KessaCore/Model/KessaHome.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "KessaCore/Base/Log.h"
#include "KessaCore/Base/PrivateFiles.h"

extern char** environ;

namespace kessa {
namespace fs = std::filesystem;

namespace {

std::string homeOfCurrentUser() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return {};
}

bool itemExists(const fs::path& path) {
    std::error_code error;
    return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

void adoptFormerFolder(const fs::path& former, const fs::path& root) {
    if (itemExists(root) || !itemExists(former)) return;
    std::error_code error;
    fs::rename(former, root, error);
    if (error) {
        std::string description = error.message();
        if (!description.empty()) description[0] = static_cast<char>(std::toupper(description[0]));
        log("Kessa could not take over " + former.string() + ": " + description + ".");
    }
}

}  // namespace

std::string expandTilde(const std::string& path) {
    if (path.empty() || path[0] != '~') return path;
    size_t slash = path.find('/');
    std::string user = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    std::string rest = slash == std::string::npos ? "" : path.substr(slash);
    std::string home;
    if (user.empty()) {
        home = homeOfCurrentUser();
    } else if (const passwd* entry = ::getpwnam(user.c_str()); entry && entry->pw_dir) {
        home = entry->pw_dir;
    }
    if (home.empty()) return path;
    if (home.size() > 1 && home.back() == '/') home.pop_back();
    return home + rest;
}

KessaHome KessaHome::resolve(const std::map<std::string, std::string>& environment, AppIdentity identity,
                             const fs::path& support) {
    if (auto it = environment.find("KESSA_HOME"); it != environment.end() && !it->second.empty()) {
        fs::path path(expandTilde(it->second));
        std::error_code error;
        if (path.is_relative()) path = fs::absolute(path, error);
        return KessaHome(path);
    }
    fs::path root = support / identity.displayName();
    adoptFormerFolder(support / identity.formerName(), root);
    return KessaHome(root);
}

std::map<std::string, std::string> KessaHome::processEnvironment() {
    std::map<std::string, std::string> result;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string text(*entry);
        size_t equals = text.find('=');
        if (equals == std::string::npos) continue;
        result.emplace(text.substr(0, equals), text.substr(equals + 1));
    }
    return result;
}

fs::path KessaHome::defaultSupportFolder() {
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data && data[0] == '/') return data;
    return fs::path(homeOfCurrentUser()) / ".local" / "share";
}

void KessaHome::prepare() const {
    for (const fs::path& folder : {root_, modes(), recordings(), models()}) {
        PrivateFiles::makeDirectory(folder);
    }
}

}  // namespace kessa

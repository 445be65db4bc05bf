#include "Kessa/Platform/Opener.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <thread>

#include "KessaCore/Base/Error.h"
#include "KessaCore/Base/Log.h"

extern char** environ;

namespace kessa::Opener {

bool isOpenable(std::string_view address) {
    if (std::any_of(address.begin(), address.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f; })) {
        return false;
    }
    for (std::string_view prefix : {"https://", "http://", "file:///"}) {
        if (address.size() > prefix.size() && address.substr(0, prefix.size()) == prefix) return true;
    }
    // A mail draft only as mailAddress builds it: a body of unreserved characters and escapes.
    constexpr std::string_view kMail = "mailto:?body=";
    if (address.substr(0, kMail.size()) == kMail) {
        return std::all_of(address.begin() + kMail.size(), address.end(), [](unsigned char c) {
            return std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '%';
        });
    }
    return false;
}

namespace {

// Percent-encodes every byte but the unreserved ones and those `keep` names.
std::string percentEncoded(std::string_view text, std::string_view keep) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string encoded;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' ||
            keep.find(static_cast<char>(c)) != std::string_view::npos) {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += kDigits[c >> 4];
            encoded += kDigits[c & 15];
        }
    }
    return encoded;
}

}  // namespace

std::string mailAddress(std::string_view body) {
    return "mailto:?body=" + percentEncoded(body, "");
}

std::string fileAddress(const std::filesystem::path& file) {
    const std::string path = std::filesystem::absolute(file).lexically_normal().string();
    return "file://" + percentEncoded(path, "/");
}

void open(const std::string& address) {
    if (!isOpenable(address)) throw Error("Kessa opens only https, http, file and its own mail addresses.");
    std::string program = "xdg-open";
    std::string argument = address;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t child = 0;
    const int error = ::posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv, environ);
    if (error != 0) throw Error("Kessa could not start xdg-open: " + std::string(std::strerror(error)) + ".");
    std::thread([child] {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
            log("xdg-open ended with status " + std::to_string(WEXITSTATUS(status)) + ".");
        }
    }).detach();
}

}  // namespace kessa::Opener

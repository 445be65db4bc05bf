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
    return false;
}

std::string fileAddress(const std::filesystem::path& file) {
    const std::string path = std::filesystem::absolute(file).lexically_normal().string();
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string address = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            address += static_cast<char>(c);
        } else {
            address += '%';
            address += kDigits[c >> 4];
            address += kDigits[c & 15];
        }
    }
    return address;
}

void open(const std::string& address) {
    if (!isOpenable(address)) throw Error("Kessa opens only https, http and file addresses.");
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

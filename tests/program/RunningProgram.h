// The real kessa program as a child on the desktop session: started with exactly the given arguments
// and environment, and killed at the end unless it ended by itself.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/DesktopSession.h"

namespace kessa {

// The desktop session's variables, and a data, home, configuration and cache folder of its own under
// `folder`: kessa as a fresh user starts it.
inline std::vector<std::string> programEnvironment(const std::filesystem::path& folder) {
    std::vector<std::string> variables;
    for (const auto& [name, value] : test::desktopSession()) variables.push_back(name + "=" + value);
    variables.push_back("KESSA_HOME=" + (folder / "data").string());
    variables.push_back("HOME=" + folder.string());
    variables.push_back("XDG_CONFIG_HOME=" + (folder / "config").string());
    variables.push_back("XDG_CACHE_HOME=" + (folder / "cache").string());
    variables.push_back(std::string("PATH=") + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"));
    return variables;
}

class Program {
  public:
    // KESSA_TEST_PROGRAM names another build of kessa to run instead of this one's.
    Program(const std::vector<std::string>& arguments, const std::vector<std::string>& environment)
        : Program(program(), arguments, environment) {}
    // Another program of the session (a compositing manager, a tray host).
    Program(const std::string& path, const std::vector<std::string>& arguments,
            const std::vector<std::string>& environment) {
        std::vector<char*> argv{const_cast<char*>(path.c_str())};
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const std::string& variable : environment) envp.push_back(const_cast<char*>(variable.c_str()));
        envp.push_back(nullptr);
        if (posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    ~Program() {
        if (pid_ > 0 && !ended_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }
    // The exit code once it ended within the time; none while it runs.
    std::optional<int> wait(std::chrono::milliseconds within) {
        const auto deadline = std::chrono::steady_clock::now() + within;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                ended_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::nullopt;
    }
    void kill(int signal) {
        ::kill(pid_, signal);
        ::waitpid(pid_, nullptr, 0);
        ended_ = true;
    }

  private:
    static std::string program() {
        const char* other = std::getenv("KESSA_TEST_PROGRAM");
        return other && *other ? other : KESSA_TOOL_PATH;
    }

    pid_t pid_ = -1;
    bool ended_ = false;
};

}  // namespace kessa

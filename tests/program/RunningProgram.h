// The real kessa program as a child on the desktop session: started with exactly the given arguments
// and environment, and killed at the end unless it ended by itself.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/BuildPaths.h"
#include "support/DesktopSession.h"

namespace kessa {

// The desktop session's variables, and a data, home, configuration and cache folder of its own under
// `folder`: kessa as a fresh user starts it.
inline std::vector<std::string> programEnvironment(
    const std::filesystem::path& folder,
    const std::map<std::string, std::string>& session = test::desktopSession()) {
    std::vector<std::string> variables;
    for (const auto& [name, value] : session) variables.push_back(name + "=" + value);
    variables.push_back("KESSA_HOME=" + (folder / "data").string());
    variables.push_back("HOME=" + folder.string());
    variables.push_back("XDG_CONFIG_HOME=" + (folder / "config").string());
    variables.push_back("XDG_CACHE_HOME=" + (folder / "cache").string());
    variables.push_back(std::string("PATH=") + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"));
    return variables;
}

// A running kessa, killed at the end unless it ended. With `errors`, its stderr goes to that file.
class Program {
  public:
    Program(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
            const std::optional<std::filesystem::path>& errors = std::nullopt)
        : Program(program(), arguments, environment, errors) {}
    // Another program of the session (a tray host, a compositing manager), found on PATH.
    Program(const std::string& path, const std::vector<std::string>& arguments,
            const std::vector<std::string>& environment,
            const std::optional<std::filesystem::path>& errors = std::nullopt) {
        std::vector<char*> argv{const_cast<char*>(path.c_str())};
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const std::string& variable : environment) envp.push_back(const_cast<char*>(variable.c_str()));
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (errors)
            posix_spawn_file_actions_addopen(&actions, 2, errors->c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                             0600);
        if (posix_spawnp(&pid_, path.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Program() {
        if (pid_ > 0 && !ended_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t pid() const { return pid_; }
    // The exit code once it ended within the time; none while it runs. A death by a signal is -1
    // (its number is in `signal()`).
    std::optional<int> wait(std::chrono::milliseconds within) {
        const auto deadline = std::chrono::steady_clock::now() + within;
        do {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                ended_ = true;
                if (WIFSIGNALED(status)) signal_ = WTERMSIG(status);
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (std::chrono::steady_clock::now() < deadline);
        return std::nullopt;
    }
    std::optional<int> signal() const { return signal_; }
    void kill(int signal) {
        ::kill(pid_, signal);
        ::waitpid(pid_, nullptr, 0);
        ended_ = true;
    }

  private:
    // KESSA_TEST_PROGRAM names another build of kessa to run instead of this one's.
    static std::string program() {
        const char* other = std::getenv("KESSA_TEST_PROGRAM");
        return other && *other ? other : kessa::test::paths::toolPath;
    }

    pid_t pid_ = -1;
    bool ended_ = false;
    std::optional<int> signal_;
};

}  // namespace kessa

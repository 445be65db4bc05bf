// The real kessa program started as the user starts it, on a desktop session, with a data folder and a
// configuration folder of its own; and the fixture that watches its windows.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <thread>

#include "Kessa/Platform/WindowSystem.h"
#include "program/XServer.h"
#include "support/DesktopSession.h"
#include "support/TestSupport.h"

namespace kessa::test {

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
        return other && *other ? other : KESSA_TOOL_PATH;
    }

    pid_t pid_ = -1;
    bool ended_ = false;
    std::optional<int> signal_;
};

class ProgramSessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        enterDesktopSession();
        windows = makeX11WindowSystem();
    }

    // The program's environment on a session (the shared one unless told).
    std::vector<std::string> environment(
        const std::map<std::string, std::string>& session = desktopSession()) const {
        std::vector<std::string> variables;
        for (const auto& [name, value] : session) variables.push_back(name + "=" + value);
        variables.push_back("KESSA_HOME=" + (folder / "data").string());
        variables.push_back("HOME=" + folder.path().string());
        variables.push_back("XDG_CONFIG_HOME=" + (folder / "config").string());
        variables.push_back("XDG_CACHE_HOME=" + (folder / "cache").string());
        variables.push_back(std::string("PATH=") + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin"));
        return variables;
    }

    void completeOnboarding() {
        std::filesystem::create_directories(folder / "data");
        writeFile(folder / "data" / "settings.json", R"({"onboardingCompleted": true})");
    }

    // The titles of the process's mapped windows.
    std::vector<std::string> shownTitles(pid_t pid) {
        std::vector<std::string> titles;
        for (const ClientWindow& window : windows->clientWindows())
            if (window.pid && *window.pid == pid) titles.push_back(window.title);
        return titles;
    }

    bool waitForWindow(pid_t pid, const std::string& title,
                       std::chrono::milliseconds within = std::chrono::seconds(30)) {
        const auto deadline = std::chrono::steady_clock::now() + within;
        while (std::chrono::steady_clock::now() < deadline) {
            for (const std::string& shown : shownTitles(pid))
                if (shown == title) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    // The session alone, for the other programs a test starts.
    std::vector<std::string> sessionOnly() const {
        std::vector<std::string> variables;
        for (const auto& [name, value] : desktopSession()) variables.push_back(name + "=" + value);
        variables.push_back(std::string("PATH=") + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin"));
        return variables;
    }

    std::optional<XWindow> windowTitled(pid_t pid, const std::string& title) {
        for (const ClientWindow& window : windows->clientWindows())
            if (window.pid && *window.pid == pid && window.title == title) return window.windowID;
        return std::nullopt;
    }

    // Our icons embedded in the tray host `tray`: windows of the program inside one of the host's.
    std::vector<XWindow> iconsIn(const XServer& x, pid_t program, pid_t tray) {
        return x.windowsOfInside(program, [&](XWindow window) {
            const auto owner = x.cardinal(window, "_NET_WM_PID");
            return owner && static_cast<pid_t>(*owner) == tray;
        });
    }

    TempFolder folder;
    std::unique_ptr<WindowSystem> windows;
};

}  // namespace kessa::test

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
#include "program/RunningProgram.h"
#include "program/XServer.h"
#include "support/DesktopSession.h"
#include "support/TestSupport.h"

namespace kessa::test {

using kessa::Program;

class ProgramSessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        enterDesktopSession();
        windows = makeX11WindowSystem();
    }

    // The program's environment on a session (the shared one unless told).
    std::vector<std::string> environment(
        const std::map<std::string, std::string>& session = desktopSession()) const {
        return programEnvironment(folder.path(), session);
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

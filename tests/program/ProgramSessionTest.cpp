// kessa started as the user starts it, on the private desktop session, with a data folder and a
// configuration folder of its own and the speech models from Debian's packages.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "Kessa/Platform/WindowSystem.h"
#include "program/RunningProgram.h"
#include "support/ChildProcess.h"
#include "support/DesktopSession.h"
#include "support/TestSupport.h"

extern char** environ;

namespace kessa {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ProgramSessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::enterDesktopSession();
        windows = makeX11WindowSystem();
    }

    std::vector<std::string> environment() const { return programEnvironment(folder.path()); }

    void completeOnboarding() {
        fs::create_directories(folder / "data");
        test::writeFile(folder / "data" / "settings.json", R"({"onboardingCompleted": true})");
    }

    // The titles of the process's mapped windows.
    std::vector<std::string> shownTitles(pid_t pid) {
        std::vector<std::string> titles;
        for (const ClientWindow& window : windows->clientWindows())
            if (window.pid && *window.pid == pid) titles.push_back(window.title);
        return titles;
    }

    bool waitForWindow(pid_t pid, const std::string& title, std::chrono::milliseconds within = 30s) {
        const auto deadline = std::chrono::steady_clock::now() + within;
        while (std::chrono::steady_clock::now() < deadline) {
            for (const std::string& shown : shownTitles(pid))
                if (shown == title) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    test::TempFolder folder;
    std::unique_ptr<WindowSystem> windows;
};

TEST_F(ProgramSessionTest, TheFirstStartOpensOnboardingAndNothingElse) {
    Program kessa({}, environment());
    ASSERT_GT(kessa.pid(), 0);
    ASSERT_TRUE(waitForWindow(kessa.pid(), "Welcome to Kessa"));
    EXPECT_EQ(shownTitles(kessa.pid()), std::vector<std::string>{"Welcome to Kessa"});
    EXPECT_FALSE(kessa.wait(0ms));
    // The launch prepared the data folder and seeded the built-in modes.
    EXPECT_TRUE(fs::is_directory(folder / "data" / "modes"));
    EXPECT_TRUE(fs::exists(folder / "data" / ".instance.lock"));
}

TEST_F(ProgramSessionTest, ASecondStartLeavesAndTheFirstShowsItsMainWindow) {
    completeOnboarding();
    Program first({"--at-login"}, environment());
    ASSERT_GT(first.pid(), 0);
    // At login with onboarding done nothing opens; the socket is up once the second start gets through.
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(shownTitles(first.pid()).empty());
    Program second({}, environment());
    EXPECT_EQ(second.wait(20s), 0);
    EXPECT_TRUE(waitForWindow(first.pid(), "Kessa"));
    EXPECT_FALSE(first.wait(0ms));
}

TEST_F(ProgramSessionTest, TwoStartsInTheSameInstantLeaveOne) {
    completeOnboarding();
    for (int round = 0; round < 20; ++round) {
        Program a({"--at-login"}, environment());
        Program b({"--at-login"}, environment());
        // One of them leaves with 0, having asked the other to reopen; the other keeps running.
        std::optional<int> aEnded, bEnded;
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        while (!aEnded && !bEnded && std::chrono::steady_clock::now() < deadline) {
            aEnded = a.wait(10ms);
            bEnded = b.wait(10ms);
        }
        // The winner stays up a moment longer.
        if (aEnded && !bEnded) bEnded = b.wait(500ms);
        if (bEnded && !aEnded) aEnded = a.wait(500ms);
        ASSERT_NE(aEnded.has_value(), bEnded.has_value()) << "round " << round;
        EXPECT_EQ(aEnded.value_or(bEnded.value_or(-1)), 0) << "round " << round;
        (aEnded ? b : a).kill(SIGKILL);
    }
}

TEST_F(ProgramSessionTest, AStartAfterAKilledOneRunsAtOnce) {
    completeOnboarding();
    {
        Program killed({"--at-login"}, environment());
        std::this_thread::sleep_for(1500ms);
        ASSERT_FALSE(killed.wait(0ms));
        killed.kill(SIGKILL);
    }
    Program next({}, environment());
    EXPECT_TRUE(waitForWindow(next.pid(), "Kessa"));
    EXPECT_FALSE(next.wait(0ms));
}

}  // namespace
}  // namespace kessa

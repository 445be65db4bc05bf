// kessa started as the user starts it, on the private desktop session, with a data folder and a
// configuration folder of its own and the speech models from Debian's packages.
#include <QDir>
#include <QImage>
#include <fstream>
#include <functional>
#include <set>

#include "program/ProgramSession.h"
#include "program/XServer.h"
#include "support/BuildPaths.h"
#include "support/ChildProcess.h"
#include "support/PrivateDesktopSession.h"

namespace kessa {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Program;
using ProgramSessionTest = test::ProgramSessionTest;

void savePicture(const QImage& image, const std::string& name) {
    QDir().mkpath(QString(kessa::test::paths::testPictures));
    image.save(QString(kessa::test::paths::testPictures) + QLatin1Char('/') + QString::fromStdString(name) +
               QStringLiteral(".png"));
}

// How many different colours the picture holds: a blank or one-colour area has one or two.
int colours(const QImage& image) {
    std::set<QRgb> seen;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) seen.insert(image.pixel(x, y));
    return static_cast<int>(seen.size());
}

// How often the process's main thread has gone to sleep of its own accord so far: each time it
// waits for an event and is woken again.
long sleepsOfMainThread(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(line.find(':') + 1));
    return -1;
}

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(100ms);
    }
    return condition();
}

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

TEST_F(ProgramSessionTest, TheTrayIconShowsInATrayStartedLaterAndAgainAfterItsRestart) {
    completeOnboarding();
    Program kessa({"--at-login"}, environment());
    ASSERT_GT(kessa.pid(), 0);
    test::XServer x;
    ASSERT_TRUE(x.connected());
    // Up and running with no tray at all, as at login before the panel starts.
    std::this_thread::sleep_for(3s);
    ASSERT_FALSE(kessa.wait(0ms));
    for (const char* round : {"late", "restarted"}) {
        Program tray("trayer",
                     {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "28",
                      "--transparent", "false", "--tint", "0x202020"},
                     sessionOnly());
        ASSERT_GT(tray.pid(), 0) << "trayer";
        std::vector<test::XWindow> icons;
        EXPECT_TRUE(waitFor(
            [&] {
                icons = iconsIn(x, kessa.pid(), tray.pid());
                return !icons.empty();
            },
            20s))
            << round;
        ASSERT_EQ(icons.size(), 1u) << round;
        // Drawn once embedded: the waveform on the tray's ground.
        QImage picture;
        EXPECT_TRUE(waitFor(
            [&] {
                picture = x.picture(icons.front(), 6);
                return colours(picture) > 4;
            },
            10s))
            << round;
        savePicture(picture, std::string("tray-icon-") + round);
        tray.kill(SIGTERM);
    }
    EXPECT_FALSE(kessa.wait(0ms));
}

// On a session of its own, where no other test types, copies or opens windows that the program would
// hear of: at rest in the tray nothing in it should tick. The old build's timers and polls woke its
// main thread about 68 times in these 10 s.
TEST_F(ProgramSessionTest, AStartAtLoginRestsInTheTrayWithNoWindowAndAlmostNoWakeUps) {
    test::PrivateDesktopSession session;
    ASSERT_TRUE(session.started()) << session.startLog();
    std::vector<std::string> sessionVariables;
    for (const auto& [name, value] : session.variables()) sessionVariables.push_back(name + "=" + value);
    sessionVariables.push_back(std::string("PATH=") + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin"));
    Program tray("trayer",
                 {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "28",
                  "--transparent", "false", "--tint", "0x202020"},
                 sessionVariables);
    ASSERT_GT(tray.pid(), 0) << "trayer";
    completeOnboarding();
    Program kessa({"--at-login"}, environment(session.variables()));
    ASSERT_GT(kessa.pid(), 0);
    test::XServer x(session.variables().at("DISPLAY"));
    ASSERT_TRUE(x.connected());
    ASSERT_TRUE(waitFor([&] { return !iconsIn(x, kessa.pid(), tray.pid()).empty(); }, 60s)) << "no tray icon";
    // The launch's work (the speech engine's start, the meeting store) is over well within this.
    std::this_thread::sleep_for(8s);
    ASSERT_FALSE(kessa.wait(0ms));
    std::vector<std::string> titles;
    for (const ClientWindow& window : makeX11WindowSystem(session.variables().at("DISPLAY"))->clientWindows())
        if (window.pid && *window.pid == kessa.pid()) titles.push_back(window.title);
    EXPECT_TRUE(titles.empty()) << testing::PrintToString(titles);

    const long before = sleepsOfMainThread(kessa.pid());
    std::this_thread::sleep_for(10s);
    const long woken = sleepsOfMainThread(kessa.pid()) - before;
    ASSERT_GE(before, 0);
    EXPECT_LE(woken, 25) << "the main thread woke " << woken << " times in 10 s at rest";
    EXPECT_FALSE(kessa.wait(0ms));
}

TEST_F(ProgramSessionTest, AMinimisedMainWindowComesBackForASecondStart) {
    completeOnboarding();
    Program first({}, environment());
    ASSERT_TRUE(waitForWindow(first.pid(), "Kessa"));
    const std::optional<test::XWindow> main = windowTitled(first.pid(), "Kessa");
    ASSERT_TRUE(main);
    // ps and top name it as the user started it, though it restarted itself through /proc/self/exe.
    EXPECT_EQ(test::readFile("/proc/" + std::to_string(first.pid()) + "/comm"), "kessa\n");
    test::XServer x;
    ASSERT_TRUE(x.connected());
    // A request that reaches the window manager before it has taken the new window in is dropped: ask
    // again until the window is iconic.
    ASSERT_TRUE(waitFor(
        [&] {
            if (x.wmState(*main) == 3ul) return true;
            x.minimise(*main);
            return false;
        },
        30s))
        << "the window manager kept it open";

    Program second({}, environment());
    EXPECT_EQ(second.wait(20s), 0);
    EXPECT_TRUE(waitFor([&] { return x.wmState(*main) == 1ul && x.viewable(*main); }, 10s));
    EXPECT_TRUE(waitFor([&] { return x.activeWindow() == *main; }, 10s));
    EXPECT_FALSE(first.wait(0ms));
}

TEST_F(ProgramSessionTest, TheSettingsPagesAreFilledTheWindowHasItsMenusAndCtrlQQuits) {
    completeOnboarding();
    test::XServer x;
    ASSERT_TRUE(x.connected());
    for (const std::string section : {"configuration", "models"}) {
        auto variables = environment();
        variables.push_back("KESSA_OPEN_WINDOW=" + section);
        Program kessa({}, variables);
        ASSERT_TRUE(waitForWindow(kessa.pid(), "Kessa")) << section;
        const std::optional<test::XWindow> main = windowTitled(kessa.pid(), "Kessa");
        ASSERT_TRUE(main);
        ASSERT_TRUE(waitFor([&] { return x.activeWindow() == *main; }, 10s)) << section;
        // The page's area (right of the sidebar, below the header) holds the page's cards and text.
        QImage shot;
        EXPECT_TRUE(waitFor(
            [&] {
                shot = x.picture(*main);
                const QImage page = shot.copy(shot.width() / 3, shot.height() / 4, shot.width() * 2 / 3 - 20,
                                              shot.height() / 2);
                return colours(page) > 40;
            },
            15s))
            << section << " shows an empty page";
        savePicture(shot, "program-" + section);
        // Nothing wider than the window: the page's right margin, left of the scroll indicator, is bare.
        EXPECT_EQ(colours(shot.copy(shot.width() - 32, 150, 8, shot.height() - 200)), 1)
            << section << " is cut at the right";
        // The menu bar across the top: the application menu, Edit and Window.
        EXPECT_GT(colours(shot.copy(0, 0, 240, 20)), 8) << section << " has no menu bar";

        const test::ProgramRun key =
            test::runChild("/usr/bin/xdotool", {"key", "--clearmodifiers", "ctrl+q"}, sessionOnly());
        EXPECT_EQ(key.exitCode, 0) << key.err;
        EXPECT_EQ(kessa.wait(20s), 0) << section << ": Ctrl+Q did not quit";
    }
}

}  // namespace
}  // namespace kessa

// The window manager's client list as the window picker and the mode editor see it, on the real
// session: a real dock (trayer), windows marked as the desktop or as skipping the taskbar, X11's own
// terminal and the paste target.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QProcess>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <filesystem>

#include "Kessa/Platform/AppNames.h"
#include "Kessa/Platform/FrontWindow.h"
#include "Kessa/Platform/WindowSystem.h"
#include "Kessa/Windows/RunningApps.h"
#include "platform/PasteTargetProcess.h"
#include "platform/Windows/MarkedWindow.h"
#include "support/TestSupport.h"

namespace kessa {
namespace {

class RunningAppsDesktopTest : public ::testing::Test {
  protected:
    void SetUp() override { test::ensureDesktopApplication(); }
    void TearDown() override {
        for (QProcess* process : {&trayer, &xterm}) {
            if (process->state() == QProcess::NotRunning) continue;
            process->terminate();
            process->waitForFinished(5000);
        }
    }

    // Waits until the window manager manages a window of the process; returns it.
    std::optional<unsigned long> managedWindowOf(qint64 pid) {
        std::optional<unsigned long> found;
        static_cast<void>(QTest::qWaitFor(
            [&] {
                for (unsigned long window : test::managedWindows()) {
                    if (test::windowPid(window) == static_cast<unsigned long>(pid)) found = window;
                }
                return found.has_value();
            },
            10000));
        return found;
    }
    bool waitUntilManaged(unsigned long window) {
        return QTest::qWaitFor(
            [&] {
                const auto all = test::managedWindows();
                return std::find(all.begin(), all.end(), window) != all.end();
            },
            10000);
    }

    QProcess trayer, xterm;
};

std::vector<uint32_t> idsOf(const std::vector<ClientWindow>& windows) {
    std::vector<uint32_t> ids;
    for (const auto& window : windows) ids.push_back(window.windowID);
    return ids;
}

bool has(const std::vector<uint32_t>& ids, unsigned long id) {
    return std::find(ids.begin(), ids.end(), static_cast<uint32_t>(id)) != ids.end();
}

TEST_F(RunningAppsDesktopTest, TheListLeavesOutDocksDesktopsAndWindowsOffTheTaskbar) {
    trayer.start("trayer", {"--edge", "top", "--widthtype", "pixel", "--width", "120"});
    ASSERT_TRUE(trayer.waitForStarted(5000));
    const auto dock = managedWindowOf(trayer.processId());
    ASSERT_TRUE(dock) << "trayer's panel is not managed";
    test::MarkedWindow desktop("_NET_WM_WINDOW_TYPE_DESKTOP", nullptr);
    test::MarkedWindow skipping("_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE_SKIP_TASKBAR");
    test::MarkedWindow normal("_NET_WM_WINDOW_TYPE_NORMAL", nullptr);
    for (const auto* window : {&desktop, &skipping, &normal}) ASSERT_TRUE(waitUntilManaged(window->id()));

    auto windows = makeX11WindowSystem();
    const auto listed = windows->clientWindows();
    const auto ids = idsOf(listed);
    EXPECT_TRUE(has(ids, normal.id()));
    EXPECT_FALSE(has(ids, *dock)) << "the dock";
    EXPECT_FALSE(has(ids, desktop.id())) << "the desktop";
    EXPECT_FALSE(has(ids, skipping.id())) << "the window off the taskbar";
    // A single window is still described whatever it is.
    EXPECT_TRUE(windows->window(static_cast<uint32_t>(*dock)));
    const auto plain = std::find_if(listed.begin(), listed.end(),
                                    [&](const ClientWindow& w) { return w.windowID == normal.id(); });
    ASSERT_NE(plain, listed.end());
    EXPECT_EQ(plain->windowClass, "KessaMarked");
    EXPECT_EQ(plain->appID, "kessamarked");
}

TEST_F(RunningAppsDesktopTest, RunningApplicationsAreNamedAsTheFrontWindowNamesThem) {
    // A desktop file for the paste target, in the session's own data folder.
    const std::filesystem::path applications =
        std::filesystem::path(getenv("XDG_DATA_HOME")) / "applications";
    std::filesystem::create_directories(applications);
    const auto entry = applications / "kessa-paste-target.desktop";
    test::writeFile(entry,
                    "[Desktop Entry]\nType=Application\nName=Paste Target\nExec=true\nIcon=edit-paste\n");
    struct Cleanup {
        std::filesystem::path file;
        ~Cleanup() { std::filesystem::remove(file); }
    } cleanup{entry};

    trayer.start("trayer", {"--edge", "bottom", "--widthtype", "pixel", "--width", "120"});
    ASSERT_TRUE(trayer.waitForStarted(5000));
    ASSERT_TRUE(managedWindowOf(trayer.processId()));
    QWidget own;
    own.setWindowTitle("Kessa's own window");
    own.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&own));
    ASSERT_TRUE(managedWindowOf(getpid()));
    xterm.start("xterm", {"-e", "sleep", "600"});
    ASSERT_TRUE(xterm.waitForStarted(5000));
    ASSERT_TRUE(managedWindowOf(xterm.processId()));
    test::PasteTargetProcess target;

    auto windows = makeX11WindowSystem();
    auto names = makeGioAppNames();
    const auto apps = runningApps(*windows, *names, static_cast<int32_t>(getpid()));
    auto named = [&](const std::string& name) {
        return std::find_if(apps.begin(), apps.end(),
                            [&](const RunningApp& app) { return app.name == name; });
    };
    ASSERT_NE(named("Paste Target"), apps.end());
    EXPECT_EQ(named("Paste Target")->desktopID, "kessa-paste-target");
    // No desktop file is called after xterm's class; the one that names the class gives the icon.
    ASSERT_NE(named("XTerm"), apps.end());
    EXPECT_EQ(named("XTerm")->desktopID, "debian-xterm");
    for (const RunningApp& app : apps) {
        EXPECT_NE(app.name, "trayer") << "a dock is no application";
        EXPECT_NE(app.name, "Panel");
    }
    // This process's own window is left out, though the window manager lists it.
    std::optional<std::string> ownClass;
    for (const ClientWindow& window : windows->clientWindows()) {
        if (window.pid == getpid()) ownClass = window.windowClass;
    }
    ASSERT_TRUE(ownClass);
    EXPECT_EQ(named(*ownClass), apps.end());

    // The name a mode stores is the one the dictation sees in front.
    auto front = makeX11FrontWindow();
    ASSERT_TRUE(test::waitUntilFront(target.pid(), 10000));
    EXPECT_EQ(front->front()->appName, "Paste Target");

    // The lister of the running program lists the same.
    const RunningApps lister = desktopRunningApps();
    EXPECT_EQ(lister(), apps);
}

}  // namespace
}  // namespace kessa

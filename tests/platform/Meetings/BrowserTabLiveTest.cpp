// The browser-tab check on a live Firefox ESR showing local pages, one of which stands for a meeting.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTest>
#include <filesystem>

#include "Kessa/Meetings/BrowserTab.h"
#include "Kessa/Platform/AppNames.h"
#include "Kessa/Platform/WebTree.h"
#include "Kessa/Platform/WindowSystem.h"
#include "support/DesktopSession.h"
#include "support/TestSupport.h"

namespace kessa {
namespace {

std::optional<std::string> localService(std::string_view address) {
    if (address.find("/meet/") != std::string_view::npos) return std::string("Local Meet");
    return std::nullopt;
}

class LiveFirefox : public ::testing::Test {
  protected:
    void SetUp() override {
        test::ensureDesktopApplication();
        std::filesystem::create_directories(folder / "profile");
        std::filesystem::create_directories(folder / "meet");
        test::writeFile(folder / "profile/user.js",
                        "user_pref(\"browser.shell.checkDefaultBrowser\", false);\n"
                        "user_pref(\"browser.startup.homepage_override.mstone\", \"ignore\");\n"
                        "user_pref(\"browser.aboutwelcome.enabled\", false);\n"
                        "user_pref(\"datareporting.policy.dataSubmissionEnabled\", false);\n"
                        "user_pref(\"toolkit.telemetry.reportingpolicy.firstRun\", false);\n"
                        "user_pref(\"browser.tabs.warnOnClose\", false);\n"
                        "user_pref(\"accessibility.force_disabled\", -1);\n");
        test::writeFile(folder / "plain.html",
                        "<html><head><title>Plain</title></head><body><p>Plain page</p></body></html>");
        test::writeFile(folder / "meet/standup.html",
                        "<html><head><title>Standup</title></head><body><p>Standup page</p></body></html>");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", QString::fromStdString(folder.path().string()));
        environment.insert("MOZ_DISABLE_CONTENT_SANDBOX", "1");
        environment.insert("GNOME_ACCESSIBILITY", "1");
        firefox.setProcessEnvironment(environment);
        firefox.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        firefox.setStandardOutputFile(QProcess::nullDevice());
        firefox.start("firefox-esr",
                      {"--no-remote", "--new-instance", "--profile",
                       QString::fromStdString((folder / "profile").string()),
                       "file://" + QString::fromStdString((folder / "plain.html").string()),
                       "file://" + QString::fromStdString((folder / "meet/standup.html").string())});
        ASSERT_TRUE(firefox.waitForStarted(10000));
        windows = makeX11WindowSystem();
        ASSERT_TRUE(QTest::qWaitFor(
            [this] {
                for (const ClientWindow& candidate : windows->clientWindows()) {
                    if (candidate.pid == firefox.processId() && candidate.title.starts_with("Standup")) {
                        window = candidate;
                        return true;
                    }
                }
                return false;
            },
            60000))
            << "Firefox did not show its window";
        tree = makeAtspiWebTree();
    }

    void TearDown() override {
        firefox.terminate();
        if (!firefox.waitForFinished(10000)) {
            firefox.kill();
            firefox.waitForFinished(5000);
        }
    }

    BrowserTab tab() {
        const uint32_t id = window.windowID;
        return BrowserTab(window, *tree, names, localService, {}, [this, id] { return windows->window(id); });
    }

    test::TempFolder folder;
    QProcess firefox;
    std::unique_ptr<WindowSystem> windows;
    std::unique_ptr<WebTree> tree;
    FakeAppNames names;
    ClientWindow window;
};

TEST_F(LiveFirefox, TheFrontTabsAddressAndAreaFollowTheTabs) {
    EXPECT_EQ(window.appID, "firefox-esr");
    BrowserTab browser = tab();
    std::optional<std::string> refused = browser.prepare();
    // A browser that has just started may need a moment to fill its tree.
    for (int again = 0; refused && again < 10; ++again) {
        QTest::qWait(500);
        refused = browser.prepare();
    }
    ASSERT_EQ(refused, std::nullopt);
    const auto shown = browser.check();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->service, "Local Meet");
    EXPECT_GT(shown->page.y, 20) << "below the tab strip and toolbar";
    EXPECT_GE(shown->page.x, 0);
    EXPECT_LE(shown->page.maxX(), window.frame.width + 1);
    EXPECT_LE(shown->page.maxY(), window.frame.height + 1);
    EXPECT_GT(shown->page.width, window.frame.width / 2);

    // The plain tab in front: no meeting.
    QProcess::execute("xdotool",
                      {"windowactivate", "--sync", QString::number(window.windowID), "key", "ctrl+Page_Up"});
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const auto now = browser.check();
            return now && !now->meeting();
        },
        10000));
    QProcess::execute(
        "xdotool", {"windowactivate", "--sync", QString::number(window.windowID), "key", "ctrl+Page_Down"});
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const auto now = browser.check();
            return now && now->meeting();
        },
        10000));
}

}  // namespace
}  // namespace kessa

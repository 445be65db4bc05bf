#include <gtest/gtest.h>

#include <QApplication>
#include <QProcess>
#include <QScreen>

#include "Kessa/Meetings/MeetingWindows.h"
#include "app/Meetings/MeetingWindowFixture.h"
#include "support/DesktopSession.h"

namespace kessa {
namespace {

using test::spin;
using test::waitFor;

class MeetingWindowDesktopTest : public test::MeetingWindowFixture {
  protected:
    static void SetUpTestSuite() { test::ensureDesktopApplication(); }
    std::filesystem::path frames() { return temp / "config/windows.json"; }
    static WId activeWindow() {
        QProcess xdotool;
        xdotool.start("xdotool", {"getactivewindow"});
        xdotool.waitForFinished(5000);
        return static_cast<WId>(xdotool.readAllStandardOutput().trimmed().toULongLong());
    }
};

TEST_F(MeetingWindowDesktopTest, ASecondShowFrontsAndActivatesTheWindow) {
    MeetingWindows windows(home(), *recorder, frames(), motion);
    const auto first = meeting("First"), second = meeting("Second");
    // In front for the window manager and for the program: a user's next click comes after the program
    // has heard of the change, which on a busy machine can be a while after the window manager made it.
    auto inFront = [&](const std::string& meeting) {
        MeetingWindow* window = windows.window(meeting);
        return activeWindow() == window->winId() && window->isActiveWindow();
    };
    windows.show(first);
    ASSERT_TRUE(waitFor([&] { return inFront(first); }));
    windows.show(second);
    ASSERT_TRUE(waitFor([&] { return inFront(second); }));
    windows.show(first);
    EXPECT_TRUE(waitFor([&] { return activeWindow() == windows.window(first)->winId(); }));
    EXPECT_EQ(windows.count(), 2u);
}

TEST_F(MeetingWindowDesktopTest, AFirstWindowWithItsFrameFitsTheScreensAvailableArea) {
    MeetingWindows windows(home(), *recorder, frames(), motion);
    const auto id = meeting();
    windows.show(id);
    MeetingWindow* window = windows.window(id);
    ASSERT_TRUE(waitFor([&] { return window->isVisible() && activeWindow() == window->winId(); }));
    spin(200);
    const QRect available = window->screen()->availableGeometry();
    EXPECT_TRUE(available.contains(window->frameGeometry()))
        << "the framed window " << window->frameGeometry().width() << "x" << window->frameGeometry().height()
        << " at " << window->frameGeometry().x() << "," << window->frameGeometry().y() << " leaves the area "
        << available.width() << "x" << available.height() << " at " << available.x() << "," << available.y();
    EXPECT_GE(window->width(), 900);
}

TEST_F(MeetingWindowDesktopTest, TheSavedFrameSurvivesARestart) {
    const auto id = meeting();
    QRect saved;
    {
        MeetingWindows windows(home(), *recorder, frames(), motion);
        windows.show(id);
        MeetingWindow* window = windows.window(id);
        ASSERT_TRUE(waitFor([&] { return window->isVisible() && activeWindow() == window->winId(); }));
        window->resize(1000, 700);
        window->move(300, 200);
        ASSERT_TRUE(waitFor([&] { return window->frameGeometry().topLeft() == QPoint(300, 200); }));
        spin(100);
        saved = window->frameGeometry();
        windows.close(id);
        spin(100);
    }
    ASSERT_TRUE(std::filesystem::exists(frames()));
    MeetingWindows again(home(), *recorder, frames(), motion);
    again.show(id);
    MeetingWindow* window = again.window(id);
    ASSERT_TRUE(waitFor([&] { return window->isVisible(); }));
    spin(200);
    EXPECT_EQ(window->frameGeometry(), saved);
}

}  // namespace
}  // namespace kessa

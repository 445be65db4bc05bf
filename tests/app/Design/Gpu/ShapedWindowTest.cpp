// Rounded popovers on a real X server: their corners show what lies beneath, with a compositing
// manager (blended) and without one (the window is cut to its shape), never a black square.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QApplication>
#include <QFrame>
#include <QTest>
#include <chrono>
#include <thread>

#include "Kessa/Design/WindowShape.h"
#include "Kessa/Window/Orlet/InfoButton.h"
#include "app/Shell/ShellTestSupport.h"
#include "support/BuildPaths.h"
#include "support/ScreenGrab.h"

extern char** environ;

namespace kessa {
namespace {

// The popover's corner and middle on the screen, over a white window.
struct Corners {
    QRgb corner = 0;
    QRgb middle = 0;
};

Corners popoverOverWhite(const QString& picture) {
    QWidget ground;
    ground.setAutoFillBackground(true);
    QPalette palette = ground.palette();
    palette.setColor(QPalette::Window, Qt::white);
    ground.setPalette(palette);
    ground.setGeometry(50, 50, 320, 200);
    auto* info = new InfoButton("Retention", "Recordings older than this are deleted.", &ground);
    info->move(150, 20);
    ground.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&ground));
    QTest::mouseClick(info, Qt::LeftButton);
    QFrame* popover = info->popover();
    if (!popover) {
        ADD_FAILURE() << "no popover";
        return {};
    }
    EXPECT_TRUE(QTest::qWaitForWindowExposed(popover));
    QTest::qWait(400);  // the window manager and the compositor catch up
    // The session runs at scale 2: the screen has two pixels to a point.
    const qreal scale = popover->devicePixelRatioF();
    const QRect frame(popover->mapToGlobal(QPoint()) * scale, popover->size() * scale);
    const QImage shot = test::grabScreen(frame.adjusted(-6, -6, 6, 6));
    test::savePicture(shot, QString(kessa::test::paths::testPictures), picture);
    // The middle of the left padding: the popover's own ground, no text.
    return {shot.pixel(6 + 1, 6 + 1), shot.pixel(6 + static_cast<int>(6 * scale), shot.height() / 2)};
}

TEST(ShapedWindow, APopoversCornersShowTheWindowBeneathWithoutACompositor) {
    ASSERT_FALSE(WindowShape::translucent()) << "the session has no compositor of its own";
    const Corners seen = popoverOverWhite("popover-corners-xcb");
    EXPECT_GT(qGray(seen.corner), 200) << "a black corner where the rounded edge leaves the window";
    EXPECT_LT(qGray(seen.middle), 100) << "the popover itself is dark";
}

TEST(ShapedWindow, APopoversCornersShowTheWindowBeneathUnderACompositor) {
    char program[] = "xcompmgr";
    char* argv[] = {program, nullptr};
    pid_t compositor = -1;
    if (posix_spawnp(&compositor, program, nullptr, nullptr, argv, environ) != 0) GTEST_SKIP() << "no xcompmgr";
    ASSERT_TRUE(test::waitUntil([] { return WindowShape::translucent(); }, 3000));
    const Corners seen = popoverOverWhite("popover-corners-composited");
    ::kill(compositor, SIGTERM);
    ::waitpid(compositor, nullptr, 0);
    EXPECT_GT(qGray(seen.corner), 200);
    EXPECT_LT(qGray(seen.middle), 100);
}

}  // namespace
}  // namespace kessa

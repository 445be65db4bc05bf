// What the running program shows on a real X server, grabbed from the screen as the user sees it,
// with and without a compositing manager: the microphone step's voice animation and the sphere.
#include <gtest/gtest.h>

#include <QImage>
#include <chrono>
#include <memory>
#include <thread>

#include "Kessa/Platform/WindowSystem.h"
#include "program/RunningProgram.h"
#include "support/BuildPaths.h"
#include "support/DesktopSession.h"
#include "support/ScreenGrab.h"
#include "support/TestSupport.h"

namespace kessa {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Brightness {
    double mean = 0;
    double white = 0;  // the part of the pixels that is nearly white
    int lit = 0;       // pixels clearly above the dark ground
};

Brightness brightness(const QImage& picture, const QRect& area) {
    Brightness seen;
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const int grey = qGray(picture.pixel(x, y));
            seen.mean += grey;
            seen.white += grey > 215;
            seen.lit += grey > 58;
            ++count;
        }
    }
    if (count > 0) {
        seen.mean /= count;
        seen.white /= count;
    }
    return seen;
}

class ProgramPicturesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::enterDesktopSession();
        windows = makeX11WindowSystem();
    }

    std::vector<std::string> environment() const { return programEnvironment(folder.path()); }

    std::optional<ClientWindow> waitForWindow(pid_t pid, const std::string& title) {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            for (const ClientWindow& window : windows->clientWindows())
                if (window.pid && *window.pid == pid && window.title == title) return window;
            std::this_thread::sleep_for(100ms);
        }
        return std::nullopt;
    }

    // Opens onboarding's microphone step and grabs its window once the voice animation ran a while.
    QImage microphoneStep(const QString& name) {
        auto variables = environment();
        variables.push_back("KESSA_OPEN_WELCOME=3");
        Program kessa({}, variables);
        const auto window = waitForWindow(kessa.pid(), "Welcome to Kessa");
        if (!window) {
            ADD_FAILURE() << "the onboarding window did not show";
            return {};
        }
        // The microphone check and the page's first frames.
        std::this_thread::sleep_for(3s);
        const auto placed = waitForWindow(kessa.pid(), "Welcome to Kessa");
        const WindowRect frame = placed ? placed->frame : window->frame;
        const QImage picture = test::grabScreen(QRect(static_cast<int>(frame.x), static_cast<int>(frame.y),
                                                      static_cast<int>(frame.width), static_cast<int>(frame.height)));
        test::savePicture(picture, QString(kessa::test::paths::desktopPictures), name);
        return picture;
    }

    // Where the voice animation sits in the onboarding window: the top of the panel right of the
    // sphere (960 × 620 window, sphere centre 480, 262).
    static QRect voiceArea() { return {658 + 4, 130 + 4, 236 - 8, 170 - 8}; }

    void expectFibersOnTheDarkGround(const QImage& picture, const char* where) {
        ASSERT_FALSE(picture.isNull()) << where;
        ASSERT_GE(picture.width(), 900) << where;
        const Brightness voice = brightness(picture, voiceArea());
        EXPECT_LT(voice.white, 0.02) << where << ": the animation's ground is white";
        EXPECT_LT(voice.mean, 80) << where << ": the animation's ground is not the window's dark ground";
        EXPECT_GT(voice.lit, 150) << where << ": no fibres drawn";
        // The sphere on the axis: a lit disc, not an empty square.
        const Brightness sphere = brightness(picture, QRect(480 - 60, 262 - 60, 120, 120));
        EXPECT_GT(sphere.mean, 50) << where << ": no sphere";
    }

    test::TempFolder folder;
    std::unique_ptr<WindowSystem> windows;
};

TEST_F(ProgramPicturesTest, TheVoiceAnimationShowsItsFibresOnTheDarkGround) {
    expectFibersOnTheDarkGround(microphoneStep("onboarding-microphone-xcb"), "without a compositor");
}

TEST_F(ProgramPicturesTest, TheVoiceAnimationShowsItsFibresUnderACompositor) {
    if (!fs::exists("/usr/bin/xcompmgr")) GTEST_SKIP() << "xcompmgr is not installed";
    Program compositor("/usr/bin/xcompmgr", {}, environment());
    ASSERT_GT(compositor.pid(), 0);
    std::this_thread::sleep_for(500ms);
    ASSERT_FALSE(compositor.wait(0ms)) << "the compositing manager did not start";
    expectFibersOnTheDarkGround(microphoneStep("onboarding-microphone-composited"), "under a compositor");
}

}  // namespace
}  // namespace kessa

#include "platform/Keys/DesktopApplication.h"

#include <gtest/gtest.h>

// Qt's headers come before X11's, whose macros (Bool, Status) they cannot stand.
// clang-format off
#include <QApplication>
#include <QTest>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// clang-format on

#include <memory>
#include <stdexcept>

#include "support/DesktopSession.h"

namespace kessa::test {
namespace {

class DesktopApplication : public ::testing::Environment {
  public:
    void SetUp() override {
        enterDesktopSession();
        qputenv("QT_QPA_PLATFORM", "xcb");
        static int argc = 1;
        static char name[] = "kessa_keys_tests";
        static char* argv[] = {name, nullptr};
        application_ = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { application_.reset(); }

  private:
    std::unique_ptr<QApplication> application_;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new DesktopApplication);

// Events of the sender reach the server before the loop runs.
constexpr std::chrono::milliseconds kKeyGap{40};

}  // namespace

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    return QTest::qWaitFor(condition, static_cast<int>(timeout.count()));
}

void settle(std::chrono::milliseconds duration) {
    QTest::qWait(static_cast<int>(duration.count()));
}

KeySender::KeySender() : display_(XOpenDisplay(nullptr)) {
    if (!display_) throw std::runtime_error("no X display for sending keys");
}

KeySender::~KeySender() {
    XCloseDisplay(display_);
}

void KeySender::down(unsigned keycode) {
    XTestFakeKeyEvent(display_, keycode, True, CurrentTime);
    XFlush(display_);
    settle(kKeyGap);
}

void KeySender::up(unsigned keycode) {
    XTestFakeKeyEvent(display_, keycode, False, CurrentTime);
    XFlush(display_);
    settle(kKeyGap);
}

void KeySender::tap(unsigned keycode) {
    down(keycode);
    up(keycode);
}

bool KeySender::numLockOn() const {
    XkbStateRec state{};
    XkbGetState(display_, XkbUseCoreKbd, &state);
    return (state.locked_mods & XkbKeysymToModifiers(display_, XK_Num_Lock)) != 0;
}

}  // namespace kessa::test

// The shortcut recorder in a real window with the focus, fed by X key events pressed through XTest,
// beside the global keys it pauses while it records.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QVBoxLayout>
#include <cstdlib>

#include "Kessa/Dictation/HotkeyMonitor.h"
#include "Kessa/Platform/HotkeyPause.h"
#include "Kessa/Platform/X11GlobalKeys.h"
#include "Kessa/Windows/ShortcutRecorder.h"
#include "platform/Keys/DesktopApplication.h"

// X11's macros (None, Bool) come last, after every header that cannot stand them.
#include <X11/Xlib.h>

namespace kessa {
namespace {

using namespace std::chrono_literals;
using test::settle;
using test::waitFor;

// X key codes of the PC keyboard map.
constexpr unsigned kAltL = 64, kAltR = 108, kSpace = 65, kShiftL = 50, kSuperR = 134, kBackSpace = 22,
                   kEscape = 9, kCapsLock = 66, kControlL = 37, kQ = 24, kA = 38, kAudioPlay = 172;

class RecorderDesktopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto* column = new QVBoxLayout(&window);
        keyMode =
            new ShortcutRecorder({[this] { return keyTrigger; }, [this](const auto& t) { keyTrigger = t; }},
                                 Trigger::key(49, KeyModifiers::option), false);
        pushMode =
            new ShortcutRecorder({[this] { return pushTrigger; }, [this](const auto& t) { pushTrigger = t; }},
                                 Trigger::modifier(ModifierKey::rightControl), true);
        field = new QLineEdit;
        column->addWidget(keyMode);
        column->addWidget(pushMode);
        column->addWidget(field);
        auto* quit = new QAction(&window);
        quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
        window.addAction(quit);
        QObject::connect(quit, &QAction::triggered, [this] { ++quitFired; });
        window.resize(320, 160);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == &window; }, 5s));
        field->setFocus();
        settle(100ms);
    }
    void TearDown() override { std::system("setxkbmap us"); }

    void start(ShortcutRecorder* recorder) {
        recorder->start();
        ASSERT_TRUE(recorder->recording());
    }
    void press(std::initializer_list<unsigned> keys) {
        for (unsigned key : keys) sender.down(key);
        settle(50ms);
        for (auto it = std::rbegin(keys); it != std::rend(keys); ++it) sender.up(*it);
        settle(100ms);
    }

    test::KeySender sender;
    QWidget window;
    ShortcutRecorder* keyMode = nullptr;
    ShortcutRecorder* pushMode = nullptr;
    QLineEdit* field = nullptr;
    std::optional<Trigger> keyTrigger = Trigger::key(49, KeyModifiers::option);
    std::optional<Trigger> pushTrigger = Trigger::modifier(ModifierKey::rightControl);
    int quitFired = 0;
};

TEST_F(RecorderDesktopTest, ModifierKeysAloneInPushToTalk) {
    start(pushMode);
    EXPECT_TRUE(HotkeyPause::shared().isPaused());
    press({kSuperR});
    EXPECT_FALSE(pushMode->recording());
    EXPECT_EQ(pushTrigger, Trigger::modifier(ModifierKey::rightCommand));
    EXPECT_FALSE(HotkeyPause::shared().isPaused());

    start(pushMode);
    sender.down(kShiftL);
    sender.down(kSuperR);
    settle(50ms);
    sender.up(kShiftL);
    sender.up(kSuperR);
    settle(100ms);
    EXPECT_EQ(pushTrigger, Trigger::modifier(ModifierKey::leftShift));

    // Right Alt is AltGr under "de": still the right option key.
    for (const char* layout : {"us", "de"}) {
        ASSERT_EQ(std::system((std::string("setxkbmap ") + layout).c_str()), 0);
        settle(200ms);
        start(pushMode);
        press({kAltR});
        EXPECT_EQ(pushTrigger, Trigger::modifier(ModifierKey::rightOption)) << layout;
        pushTrigger.reset();
    }
}

TEST_F(RecorderDesktopTest, CombinationsClearingAndEscape) {
    start(keyMode);
    press({kAltL, kSpace});
    EXPECT_EQ(keyTrigger, Trigger::key(49, KeyModifiers::option));
    EXPECT_EQ(keyMode->mainButton()->accessibleName(), "Shortcut Alt+Space, change");

    start(keyMode);
    press({kBackSpace});
    EXPECT_EQ(keyTrigger, std::nullopt);
    EXPECT_EQ(keyMode->mainButton()->accessibleName(), "Shortcut none, change");

    keyTrigger = Trigger::key(40, KeyModifiers::option);
    keyMode->refresh();
    start(keyMode);
    press({kEscape});
    EXPECT_FALSE(keyMode->recording());
    EXPECT_EQ(keyTrigger, Trigger::key(40, KeyModifiers::option));

    // With Caps Lock on, Backspace is a shortcut of its own.
    start(keyMode);
    press({kCapsLock});
    press({kBackSpace});
    EXPECT_EQ(keyTrigger, Trigger::key(51, KeyModifiers()));
    press({kCapsLock});

    // A key the shortcuts cannot name is swallowed, and the recording goes on.
    start(keyMode);
    press({kAudioPlay});
    EXPECT_TRUE(keyMode->recording());
    keyMode->stop();
}

TEST_F(RecorderDesktopTest, WindowActionsAndFieldsGetNoKeysWhileRecording) {
    start(pushMode);
    press({kControlL, kQ});
    EXPECT_EQ(quitFired, 0);
    press({kA});
    EXPECT_TRUE(pushMode->recording());
    EXPECT_EQ(field->text(), "");
    pushMode->stop();
    field->setFocus();
    press({kA});
    EXPECT_EQ(field->text(), "a");
    press({kControlL, kQ});
    EXPECT_EQ(quitFired, 1);
}

TEST_F(RecorderDesktopTest, HeldOnlyWhileOurWindowIsActive) {
    start(keyMode);
    EXPECT_TRUE(keyMode->holdsPause());
    // Another client's window takes the focus: the application goes inactive, the recording goes on.
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const Window other = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 120, 120, 0, 0, 0);
    XMapRaised(display, other);
    XSync(display, False);
    settle(200ms);
    XSetInputFocus(display, other, RevertToParent, CurrentTime);
    XSync(display, False);
    EXPECT_TRUE(waitFor([&] { return !keyMode->holdsPause(); }, 5s));
    EXPECT_TRUE(keyMode->recording());
    EXPECT_FALSE(HotkeyPause::shared().isPaused());

    window.activateWindow();
    EXPECT_TRUE(waitFor([&] { return keyMode->holdsPause(); }, 5s));
    XDestroyWindow(display, other);
    XCloseDisplay(display);
    keyMode->stop();
    EXPECT_FALSE(HotkeyPause::shared().isPaused());
}

TEST_F(RecorderDesktopTest, GrabbedCombinationIsRecordedAndTogglesAgainAfterwards) {
    auto keys = X11GlobalKeys::open();
    ASSERT_TRUE(keys);
    HotkeyMonitor monitor(*keys);
    int toggles = 0;
    monitor.onAction = [&](HotkeyMonitor::Action action) {
        if (action == HotkeyMonitor::Action::toggleRecording()) ++toggles;
    };
    Shortcuts shortcuts = Shortcuts::defaults();
    shortcuts.toggleRecording = Trigger::key(49, KeyModifiers::option);
    monitor.apply(shortcuts);
    settle(100ms);
    press({kAltL, kSpace});
    ASSERT_EQ(toggles, 1);

    keyTrigger.reset();
    keyMode->refresh();
    start(keyMode);
    press({kAltL, kSpace});
    EXPECT_EQ(keyTrigger, Trigger::key(49, KeyModifiers::option));
    EXPECT_EQ(toggles, 1);
    EXPECT_FALSE(HotkeyPause::shared().isPaused());

    settle(100ms);
    press({kAltL, kSpace});
    EXPECT_EQ(toggles, 2);
}

}  // namespace
}  // namespace kessa

// The hot-key monitor over the X server's keys, pressed by X key code as a keyboard would.
#include <gtest/gtest.h>

#include <thread>

#include "Kessa/Dictation/HotkeyMonitor.h"
#include "Kessa/Platform/X11GlobalKeys.h"
#include "KessaCore/Base/Log.h"
#include "platform/Keys/DesktopApplication.h"

// X11's macros (None, Bool) come last, after every header that cannot stand them.
#include <X11/Xlib.h>

namespace kessa {
namespace {

using namespace std::chrono_literals;
using Action = HotkeyMonitor::Action;
using test::settle;
using test::waitFor;

// X key codes of the default PC keyboard map.
constexpr unsigned kAltL = 64, kControlL = 37, kSpace = 65, kShiftL = 50, kSuperL = 133, kSuperR = 134,
                   kControlR = 105, kC = 54, kDigit1 = 10, kK = 45, kNumLock = 77;
// The Alt modifier of that map (Mod1).
constexpr unsigned kAltMask = Mod1Mask;

class GlobalKeysTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setLogSink([this](const std::string& line) { logged.push_back(line); });
        keys = X11GlobalKeys::open();
        ASSERT_TRUE(keys);
        monitor = std::make_unique<HotkeyMonitor>(*keys);
        monitor->onAction = [this](Action action) { actions.push_back(action); };
        monitor->onPushToTalk = [this](bool down, std::optional<GlobalKeys::KeyTime> at) {
            pushToTalk.push_back(down);
            pushToTalkAt.push_back(at);
        };
        monitor->onPushToTalkInterrupted = [this] { ++interruptions; };
        monitor->onModifiersReleased = [this] { ++releases; };
    }
    void TearDown() override {
        monitor.reset();
        keys.reset();
        setLogSink(nullptr);
    }

    // The defaults with the earlier toggle, Alt+Space, which a stored settings file may still hold.
    static Shortcuts altSpace() {
        Shortcuts shortcuts = Shortcuts::defaults();
        shortcuts.toggleRecording = Trigger::key(49, KeyModifiers::option);
        return shortcuts;
    }
    void applyWithPushToTalk(ModifierKey key) {
        Shortcuts shortcuts = altSpace();
        shortcuts.pushToTalk = Trigger::modifier(key);
        monitor->apply(shortcuts);
        settle(100ms);
    }
    // Alt+Space held for a while, then let go; Alt let go first leaves it while our grab is active.
    void holdAltSpace(std::chrono::milliseconds hold, bool altFirst = false) {
        sender.down(kAltL);
        sender.down(kSpace);
        settle(hold);
        if (altFirst) sender.up(kAltL);
        sender.up(kSpace);
        if (!altFirst) sender.up(kAltL);
        settle(200ms);
    }

    test::KeySender sender;
    std::unique_ptr<X11GlobalKeys> keys;
    std::unique_ptr<HotkeyMonitor> monitor;
    std::vector<Action> actions;
    std::vector<bool> pushToTalk;
    std::vector<std::optional<GlobalKeys::KeyTime>> pushToTalkAt;
    int interruptions = 0;
    int releases = 0;
    std::vector<std::string> logged;
};

TEST_F(GlobalKeysTest, AltSpaceFiresOncePerHoldAlsoWithNumLock) {
    monitor->apply(altSpace());
    settle(100ms);
    holdAltSpace(1500ms);
    EXPECT_EQ(actions, std::vector<Action>{Action::toggleRecording()});

    ASSERT_FALSE(sender.numLockOn());
    sender.tap(kNumLock);
    ASSERT_TRUE(sender.numLockOn());
    holdAltSpace(300ms);
    sender.tap(kNumLock);
    EXPECT_FALSE(sender.numLockOn());
    EXPECT_EQ(actions, (std::vector<Action>{Action::toggleRecording(), Action::toggleRecording()}));
    EXPECT_TRUE(logged.empty()) << logged.front();
}

TEST_F(GlobalKeysTest, CombinationHeldByAnotherClientIsLoggedAndTheOthersStillFire) {
    Display* other = XOpenDisplay(nullptr);
    ASSERT_TRUE(other);
    XGrabKey(other, kK, kAltMask | ShiftMask, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
    XSync(other, False);

    monitor->apply(altSpace());
    EXPECT_EQ(logged,
              std::vector<std::string>{"Kessa could not register the changeMode shortcut: X error 10"});
    settle(100ms);
    holdAltSpace(100ms);
    EXPECT_EQ(actions, std::vector<Action>{Action::toggleRecording()});
    XCloseDisplay(other);

    // Once the other client is gone the combination can be had.
    logged.clear();
    monitor->apply(altSpace());
    EXPECT_TRUE(logged.empty());
}

TEST_F(GlobalKeysTest, RightSuperIsPushToTalkAndLeftSuperIsNot) {
    applyWithPushToTalk(ModifierKey::rightCommand);
    sender.down(kSuperR);
    settle(600ms);  // held long enough to repeat
    sender.down(kSuperL);
    sender.up(kSuperL);
    sender.up(kSuperR);
    ASSERT_TRUE(waitFor([&] { return pushToTalk.size() >= 2; }));
    settle(100ms);
    EXPECT_EQ(pushToTalk, (std::vector<bool>{true, false}));

    sender.down(kSuperL);
    settle(100ms);
    sender.up(kSuperL);
    settle(100ms);
    EXPECT_EQ(pushToTalk.size(), 2u);
}

// Closing a result card lets go of Escape; the flush that sends that to the server also reads a press
// that came meanwhile, and the socket is quiet after it.
TEST_F(GlobalKeysTest, APressReadWhileLettingGoOfAKeyIsReportedAtOnce) {
    applyWithPushToTalk(ModifierKey::rightCommand);
    monitor->setCancelEnabled(true, Shortcuts::defaults().cancelRecording);
    settle(100ms);
    sender.downWhileBusy(kSuperR);
    std::this_thread::sleep_for(300ms);
    monitor->setCancelEnabled(false, std::nullopt);
    // Nothing else comes from the server until the key is let go.
    EXPECT_TRUE(waitFor([&] { return !pushToTalk.empty(); }, 2s));
    EXPECT_EQ(pushToTalk, std::vector<bool>{true});
    sender.up(kSuperR);
    ASSERT_TRUE(waitFor([&] { return pushToTalk.size() >= 2; }));
    EXPECT_EQ(pushToTalk, (std::vector<bool>{true, false}));
    // When the key changed, not when the program saw it.
    ASSERT_TRUE(pushToTalkAt[0] && pushToTalkAt[1]);
    EXPECT_GE(GlobalKeys::between(*pushToTalkAt[0], *pushToTalkAt[1]), 300ms);
}

TEST_F(GlobalKeysTest, TypingWhilePushToTalkIsHeldInterruptsEachKeyDown) {
    applyWithPushToTalk(ModifierKey::rightCommand);
    sender.tap(kC);  // before the key is held
    sender.down(kSuperR);
    sender.tap(kC);
    sender.tap(kC);
    sender.up(kSuperR);
    sender.tap(kC);
    settle(100ms);
    EXPECT_EQ(interruptions, 2);
    EXPECT_EQ(pushToTalk, (std::vector<bool>{true, false}));
}

TEST_F(GlobalKeysTest, DefaultRightControlIsPushToTalkAndCtrlAltSpaceToggles) {
    monitor->apply(Shortcuts::defaults());
    settle(100ms);
    sender.down(kControlR);
    sender.up(kControlR);
    ASSERT_TRUE(waitFor([&] { return pushToTalk.size() >= 2; }));
    EXPECT_EQ(pushToTalk, (std::vector<bool>{true, false}));

    sender.down(kControlL);
    sender.down(kAltL);
    sender.tap(kSpace);
    sender.up(kAltL);
    sender.up(kControlL);
    ASSERT_TRUE(waitFor([&] { return !actions.empty(); }));
    EXPECT_EQ(actions, std::vector<Action>{Action::toggleRecording()});
    EXPECT_TRUE(logged.empty()) << logged.front();
}

TEST_F(GlobalKeysTest, LastModifierReleasedIsReportedAlsoDuringOurGrab) {
    monitor->apply(altSpace());
    settle(100ms);
    sender.down(kAltL);
    sender.down(kShiftL);
    sender.up(kShiftL);
    settle(100ms);
    EXPECT_EQ(releases, 0);
    sender.up(kAltL);
    ASSERT_TRUE(waitFor([&] { return releases == 1; }));

    // Alt and Space come back as events of our own grab, not as raw ones.
    holdAltSpace(100ms, true);
    ASSERT_TRUE(waitFor([&] { return releases == 2; }));
    settle(100ms);
    EXPECT_EQ(releases, 2);
    EXPECT_EQ(actions, std::vector<Action>{Action::toggleRecording()});
}

TEST_F(GlobalKeysTest, PushToTalkIsNeverLeftDownByOurGrab) {
    applyWithPushToTalk(ModifierKey::leftOption);
    holdAltSpace(100ms, true);
    EXPECT_EQ(pushToTalk, (std::vector<bool>{true, false}));
    EXPECT_EQ(actions, std::vector<Action>{Action::toggleRecording()});
}

TEST_F(GlobalKeysTest, DigitPicksWhileAltShiftIsStillHeld) {
    monitor->setSwitcherKeysEnabled(true, KeyModifiers::option | KeyModifiers::shift);
    settle(100ms);
    sender.down(kAltL);
    sender.down(kShiftL);
    sender.tap(kDigit1);
    sender.up(kShiftL);
    sender.up(kAltL);
    sender.tap(kDigit1);
    ASSERT_TRUE(waitFor([&] { return actions.size() >= 2; }));
    EXPECT_EQ(actions, (std::vector<Action>{Action::switcherPick(0), Action::switcherPick(0)}));
    monitor->setSwitcherKeysEnabled(false, KeyModifiers());
    sender.tap(kDigit1);
    settle(100ms);
    EXPECT_EQ(actions.size(), 2u);
}

}  // namespace
}  // namespace kessa

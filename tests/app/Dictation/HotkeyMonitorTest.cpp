#include <gtest/gtest.h>

#include <algorithm>

#include "Kessa/Dictation/HotkeyMonitor.h"
#include "Kessa/Platform/FakeGlobalKeys.h"
#include "KessaCore/Base/Log.h"

namespace kessa {
namespace {

using Action = HotkeyMonitor::Action;
using Grab = FakeGlobalKeys::Grab;

constexpr KeyModifiers kOptionShift = KeyModifiers::option | KeyModifiers::shift;
constexpr KeyModifiers kControlOption = KeyModifiers::control | KeyModifiers::option;

class HotkeyMonitorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setLogSink([this](const std::string& line) { logged.push_back(line); });
        monitor.onAction = [this](Action action) { actions.push_back(action); };
        monitor.onPushToTalk = [this](bool down, std::optional<GlobalKeys::KeyTime>) {
            pushToTalk.push_back(down);
        };
        monitor.onPushToTalkInterrupted = [this] { ++interruptions; };
        monitor.onModifiersReleased = [this] { ++releases; };
    }
    void TearDown() override { setLogSink(nullptr); }

    std::size_t registrations(Action action) const {
        auto found = monitor.hotKeys().find(action);
        return found == monitor.hotKeys().end() ? 0 : found->second.size();
    }
    // A modifier key change with the state it leaves.
    void modifier(std::uint16_t code, bool down, bool modifiersHeld) {
        keys.change({code, down, true, modifiersHeld});
    }
    void typed(std::uint16_t code) {
        keys.change({code, true, false, true});
        keys.change({code, false, false, true});
    }

    FakeGlobalKeys keys;
    HeldKeys held;
    HotkeyMonitor monitor{keys, held};
    std::vector<Action> actions;
    std::vector<bool> pushToTalk;
    int interruptions = 0;
    int releases = 0;
    std::vector<std::string> logged;
};

TEST(HotkeyMonitorAction, IdentifiersMapBothWays) {
    for (std::uint32_t id = 0; id <= 130; ++id) {
        std::optional<Action> action = Action::fromID(id);
        const bool expected =
            id == 1 || id == 2 || id == 3 || (id >= 10 && id <= 13) || (id >= 20 && id <= 28) || id >= 100;
        ASSERT_EQ(action.has_value(), expected) << id;
        if (action) {
            EXPECT_EQ(action->id(), id);
        }
    }
    EXPECT_EQ(Action::fromID(1), Action::toggleRecording());
    EXPECT_EQ(Action::fromID(2), Action::cancelRecording());
    EXPECT_EQ(Action::fromID(3), Action::changeMode());
    EXPECT_EQ(Action::fromID(10), Action::switcherUp());
    EXPECT_EQ(Action::fromID(13), Action::switcherBack());
    EXPECT_EQ(Action::fromID(20), Action::switcherPick(0));
    EXPECT_EQ(Action::fromID(28), Action::switcherPick(8));
    EXPECT_EQ(Action::fromID(100), Action::startMode(0));
    EXPECT_EQ(Action::fromID(130), Action::startMode(30));
    EXPECT_NE(Action::switcherPick(1), Action::startMode(1));
    EXPECT_EQ(Action::switcherPick(3).name(), "switcherPick(3)");
    EXPECT_EQ(Action::startMode(0).name(), "startMode(0)");
    EXPECT_EQ(Action::switcherSelect().name(), "switcherSelect");
}

TEST_F(HotkeyMonitorTest, DefaultShortcutsRegisterToggleAndChangeModeOnly) {
    monitor.apply(Shortcuts::defaults());
    ASSERT_EQ(keys.grabs().size(), 2u);
    EXPECT_EQ(registrations(Action::toggleRecording()), 1u);
    EXPECT_EQ(registrations(Action::changeMode()), 1u);
    EXPECT_EQ(registrations(Action::cancelRecording()), 0u);
    EXPECT_EQ(monitor.pushToTalk(), ModifierKey::rightControl);
    EXPECT_TRUE(keys.watching());

    ASSERT_TRUE(keys.press({49, kControlOption}));
    ASSERT_TRUE(keys.press({40, kOptionShift}));
    EXPECT_EQ(actions, (std::vector<Action>{Action::toggleRecording(), Action::changeMode()}));

    // Applying again leaves one set of registrations.
    monitor.apply(Shortcuts::defaults());
    EXPECT_EQ(keys.grabs().size(), 2u);

    monitor.setCancelEnabled(true, Shortcuts::defaults().cancelRecording);
    ASSERT_TRUE(keys.press({53, KeyModifiers()}));
    EXPECT_EQ(actions.back(), Action::cancelRecording());
    monitor.setCancelEnabled(false, Shortcuts::defaults().cancelRecording);
    EXPECT_FALSE(keys.press({53, KeyModifiers()}));
    EXPECT_TRUE(logged.empty());
}

TEST_F(HotkeyMonitorTest, TriggersInTheWrongSlotRegisterNothing) {
    Shortcuts shortcuts;
    shortcuts.toggleRecording = Trigger::modifier(ModifierKey::leftOption);
    shortcuts.changeMode = Trigger::modifier(ModifierKey::rightShift);
    shortcuts.pushToTalk = Trigger::key(49, KeyModifiers::option);
    monitor.apply(shortcuts);
    EXPECT_TRUE(keys.grabs().empty());
    EXPECT_FALSE(monitor.pushToTalk());
    modifier(62, true, true);
    typed(8);
    EXPECT_TRUE(pushToTalk.empty());
    EXPECT_EQ(interruptions, 0);
}

TEST_F(HotkeyMonitorTest, ModeShortcutsSkipModifierKeysAndAreReplacedAsAWhole) {
    monitor.applyModeShortcuts(
        {std::nullopt, Trigger::key(18, KeyModifiers::control), Trigger::modifier(ModifierKey::leftOption)});
    ASSERT_EQ(keys.grabs().size(), 1u);
    EXPECT_EQ(keys.grabs().begin()->second, (Grab{18, KeyModifiers::control}));
    ASSERT_TRUE(keys.press({18, KeyModifiers::control}));
    EXPECT_EQ(actions, std::vector<Action>{Action::startMode(1)});
    EXPECT_EQ(actions[0].id(), 101u);
    monitor.applyModeShortcuts({});
    EXPECT_TRUE(keys.grabs().empty());
}

TEST_F(HotkeyMonitorTest, SwitcherKeysComeOncePerHeldCombination) {
    monitor.setSwitcherKeysEnabled(true, KeyModifiers());
    EXPECT_EQ(keys.grabs().size(), 13u);
    monitor.setSwitcherKeysEnabled(true, kOptionShift);
    EXPECT_EQ(keys.grabs().size(), 52u);
    // Bare, Option, Shift, Option-Shift, in that order.
    std::vector<Grab> digitOne;
    for (const auto& [id, grab] : keys.grabs())
        if (grab.keyCode == 18) digitOne.push_back(grab);
    EXPECT_EQ(digitOne, (std::vector<Grab>{{18, KeyModifiers()},
                                           {18, KeyModifiers::option},
                                           {18, KeyModifiers::shift},
                                           {18, kOptionShift}}));
    // A digit still picks while Option-Shift is held.
    ASSERT_TRUE(keys.press({25, kOptionShift}));
    ASSERT_TRUE(keys.press({126, KeyModifiers::shift}));
    ASSERT_TRUE(keys.press({53, KeyModifiers()}));
    ASSERT_TRUE(keys.press({36, KeyModifiers::option}));
    EXPECT_EQ(actions, (std::vector<Action>{Action::switcherPick(8), Action::switcherUp(),
                                            Action::switcherBack(), Action::switcherSelect()}));
    // Disabling removes all, whatever was held; foreign bits of `held` add nothing.
    monitor.setSwitcherKeysEnabled(false, KeyModifiers());
    EXPECT_TRUE(keys.grabs().empty());
    monitor.setSwitcherKeysEnabled(true, KeyModifiers(0x100));
    EXPECT_EQ(keys.grabs().size(), 13u);
}

TEST_F(HotkeyMonitorTest, RefusedCombinationIsLoggedReportedHeldAndTheOthersGoOn) {
    keys.refuse({40, kOptionShift});
    monitor.apply(Shortcuts::defaults());
    EXPECT_EQ(logged,
              std::vector<std::string>{"Kessa could not register the changeMode shortcut: X error 10"});
    EXPECT_EQ(registrations(Action::changeMode()), 0u);
    ASSERT_TRUE(keys.press({49, kControlOption}));
    EXPECT_EQ(actions, std::vector<Action>{Action::toggleRecording()});
    EXPECT_EQ(held.all(), std::vector<Trigger>{Trigger::key(40, kOptionShift)});
    EXPECT_TRUE(held.holds(Shortcuts::defaults().changeMode));
    EXPECT_FALSE(held.holds(Shortcuts::defaults().toggleRecording));

    // Another shortcut in its place is no longer held; nor is anything once the monitor is gone.
    Shortcuts other = Shortcuts::defaults();
    other.changeMode = Trigger::key(40, KeyModifiers::control | KeyModifiers::shift);
    monitor.apply(other);
    EXPECT_TRUE(held.all().empty());
    monitor.apply(Shortcuts::defaults());
    EXPECT_FALSE(held.all().empty());
    {
        FakeGlobalKeys otherKeys;
        HotkeyMonitor second(otherKeys, held);
        otherKeys.refuse({49, kControlOption});
        second.apply(Shortcuts::defaults());
        EXPECT_EQ(held.all().size(), 2u);
    }
    EXPECT_EQ(held.all(), std::vector<Trigger>{Trigger::key(40, kOptionShift)});
}

TEST_F(HotkeyMonitorTest, ACombinationTakenDuringAPauseIsHeldElsewhereUntilItIsFreed) {
    monitor.apply(Shortcuts::defaults());
    int changes = 0;
    QObject::connect(&held, &HeldKeys::changed, [&] { ++changes; });
    // Recording a new shortcut pauses the keys; meanwhile another program takes ours.
    keys.setPaused(true);
    keys.refuse({49, kControlOption});
    monitor.apply(Shortcuts::defaults());
    EXPECT_TRUE(held.all().empty());
    keys.setPaused(false);
    EXPECT_EQ(held.all(), std::vector<Trigger>{Trigger::key(49, kControlOption)});
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(keys.press({49, kControlOption}));
    EXPECT_NE(std::find(logged.begin(), logged.end(),
                        "Kessa could not take the toggleRecording shortcut back: another program holds it"),
              logged.end());

    // Freed by the other program: ours again at the next pause's end.
    keys.release({49, kControlOption});
    keys.setPaused(true);
    keys.setPaused(false);
    EXPECT_TRUE(held.all().empty());
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(keys.press({49, kControlOption}));
}

TEST_F(HotkeyMonitorTest, KeysPcKeyboardsLackRegisterNothingAndLogOnce) {
    Shortcuts shortcuts;
    shortcuts.toggleRecording = Trigger::key(63, KeyModifiers::option);
    shortcuts.pushToTalk = Trigger::modifier(ModifierKey::function);
    monitor.apply(shortcuts);
    monitor.setSwitcherKeysEnabled(true, KeyModifiers());
    monitor.setSwitcherKeysEnabled(false, KeyModifiers());
    EXPECT_EQ(
        logged,
        (std::vector<std::string>{
            "Kessa could not register the toggleRecording shortcut: key code 63 has no key on this keyboard",
            "Kessa could not register the pushToTalk shortcut: key code 63 has no key on this keyboard"}));
    EXPECT_FALSE(monitor.pushToTalk());
    EXPECT_TRUE(keys.grabs().empty());
}

TEST_F(HotkeyMonitorTest, PushToTalkFollowsItsOwnKeyOnly) {
    // Nothing is reported before the first apply.
    EXPECT_FALSE(keys.change({62, true, true, true}));
    Shortcuts shortcuts = Shortcuts::defaults();
    shortcuts.pushToTalk = Trigger::modifier(ModifierKey::rightCommand);
    monitor.apply(shortcuts);

    modifier(54, true, true);
    modifier(54, true, true);  // the same state seen twice
    modifier(55, true, true);  // left Command meanwhile
    modifier(55, false, true);
    modifier(54, false, false);
    modifier(54, false, false);
    EXPECT_EQ(pushToTalk, (std::vector<bool>{true, false}));

    // Left Command alone reports nothing.
    pushToTalk.clear();
    modifier(55, true, true);
    modifier(55, false, false);
    EXPECT_TRUE(pushToTalk.empty());
}

TEST_F(HotkeyMonitorTest, TypingWhileHeldInterruptsEachKeyDown) {
    monitor.apply(Shortcuts::defaults());
    typed(8);  // not held yet
    modifier(62, true, true);
    typed(8);
    typed(8);
    modifier(56, true, true);  // a modifier is no interruption
    modifier(56, false, true);
    typed(9);
    modifier(62, false, false);
    typed(8);
    EXPECT_EQ(interruptions, 3);
    EXPECT_EQ(pushToTalk, (std::vector<bool>{true, false}));
}

TEST_F(HotkeyMonitorTest, LastModifierReleasedIsReported) {
    monitor.apply(Shortcuts::defaults());
    modifier(58, true, true);
    modifier(56, true, true);
    modifier(56, false, true);  // one of two released
    EXPECT_EQ(releases, 0);
    modifier(58, false, false);
    EXPECT_EQ(releases, 1);
    typed(8);
    keys.change({8, false, false, false});  // a typing key is no modifier change
    EXPECT_EQ(releases, 1);
}

}  // namespace
}  // namespace kessa

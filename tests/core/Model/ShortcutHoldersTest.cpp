#include <gtest/gtest.h>

#include "KessaCore/Model/ShortcutHolders.h"

namespace kessa {
namespace {

TEST(ShortcutHolders, NamesTheOtherActionThatHoldsTheKeys) {
    const Shortcuts shortcuts = Shortcuts::defaults();
    const Trigger toggle = *shortcuts.toggleRecording;
    const Trigger f5 = Trigger::key(96, {});
    std::vector<Mode> modes(2);
    modes[0].key = "mail";
    modes[0].name = "Mail";
    modes[0].shortcut = f5;
    modes[1].key = "note";
    modes[1].name = "Note";
    const auto changeMode = ShortcutAction::of(&Shortcuts::changeMode);

    EXPECT_EQ(otherShortcutHolder(toggle, changeMode, shortcuts, modes), "Toggle Recording");
    EXPECT_EQ(otherShortcutHolder(*shortcuts.pushToTalk, changeMode, shortcuts, modes), "Push to Talk");
    EXPECT_EQ(otherShortcutHolder(f5, changeMode, shortcuts, modes), "The Mail mode");
    EXPECT_EQ(otherShortcutHolder(f5, ShortcutAction::ofMode("note"), shortcuts, modes), "The Mail mode");
    EXPECT_EQ(otherShortcutHolder(toggle, ShortcutAction::ofMode("note"), shortcuts, modes),
              "Toggle Recording");
    // Its own keys, keys nobody holds, and the same key with other modifiers are free.
    EXPECT_EQ(otherShortcutHolder(toggle, ShortcutAction::of(&Shortcuts::toggleRecording), shortcuts, modes),
              std::nullopt);
    EXPECT_EQ(otherShortcutHolder(f5, ShortcutAction::ofMode("mail"), shortcuts, modes), std::nullopt);
    EXPECT_EQ(otherShortcutHolder(Trigger::key(96, KeyModifiers::shift), changeMode, shortcuts, modes),
              std::nullopt);
    // A mode without a name is named by its key.
    modes[0].name.clear();
    EXPECT_EQ(otherShortcutHolder(f5, changeMode, shortcuts, modes), "The mail mode");
}

}  // namespace
}  // namespace kessa

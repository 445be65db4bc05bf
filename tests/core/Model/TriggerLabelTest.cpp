#include <gtest/gtest.h>

#include <map>

#include "KessaCore/Model/KeyPositions.h"
#include "KessaCore/Model/Shortcuts.h"

namespace kessa {
namespace {

using Labels = std::vector<std::string>;

// A US layout for the few keys the cases name; every other key types nothing.
std::optional<std::string> usCharacter(std::uint16_t code) {
    static const std::map<std::uint16_t, std::string> typed{
        {40, "k"}, {9, "v"}, {18, "1"}, {41, ";"}, {12, "ß"}};
    auto found = typed.find(code);
    if (found == typed.end()) return std::nullopt;
    return found->second;
}

TEST(TriggerLabel, KeysAndLabelsOfCombinations) {
    const KeyModifiers all =
        KeyModifiers::command | KeyModifiers::option | KeyModifiers::control | KeyModifiers::shift;
    struct Case {
        Trigger trigger;
        Labels keys;
        std::string label;
    };
    const Case cases[] = {
        {Trigger::key(49, KeyModifiers::control | KeyModifiers::option),
         {"Ctrl", "Alt", "Space"},
         "Ctrl+Alt+Space"},
        {Trigger::key(49, KeyModifiers::option), {"Alt", "Space"}, "Alt+Space"},
        {Trigger::key(40, KeyModifiers::option | KeyModifiers::shift), {"Alt", "Shift", "K"}, "Alt+Shift+K"},
        {Trigger::key(53, KeyModifiers()), {"Esc"}, "Esc"},
        {Trigger::key(36, KeyModifiers::control), {"Ctrl", "Return"}, "Ctrl+Return"},
        // Every modifier, in the desktop's order whatever the bits' order.
        {Trigger::key(36, all), {"Ctrl", "Alt", "Shift", "Super", "Return"}, "Ctrl+Alt+Shift+Super+Return"},
        {Trigger::key(9, KeyModifiers::command), {"Super", "V"}, "Super+V"},
        {Trigger::key(18, KeyModifiers::control), {"Ctrl", "1"}, "Ctrl+1"},
        // Keys without a character have names of their own, even where the layout would give one.
        {Trigger::key(122, KeyModifiers::control), {"Ctrl", "F1"}, "Ctrl+F1"},
        {Trigger::key(48, KeyModifiers::option), {"Alt", "Tab"}, "Alt+Tab"},
        {Trigger::key(116, KeyModifiers()), {"Page Up"}, "Page Up"},
        {Trigger::key(126, KeyModifiers::shift), {"Shift", "Up"}, "Shift+Up"},
        // Upper case is the full one; a key that types nothing shows its code.
        {Trigger::key(12, KeyModifiers::option), {"Alt", "SS"}, "Alt+SS"},
        {Trigger::key(7, KeyModifiers()), {"#7"}, "#7"},
        // Foreign modifier bits add no chip.
        {Trigger::key(41, KeyModifiers(KeyModifiers::shift.rawValue | 0x100)), {"Shift", ";"}, "Shift+;"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.trigger.keys(usCharacter), c.keys) << c.label;
        EXPECT_EQ(c.trigger.label(usCharacter), c.label);
    }
    // Without a layout a key that needs one shows its code; named keys keep their names.
    EXPECT_EQ(Trigger::key(40, KeyModifiers::shift).label(nullptr), "Shift+#40");
    EXPECT_EQ(Trigger::key(53, KeyModifiers()).label(nullptr), "Esc");
}

TEST(TriggerLabel, ModifierKeysAloneAndJoining) {
    const std::pair<ModifierKey, const char*> cases[] = {{ModifierKey::rightCommand, "Right Super"},
                                                         {ModifierKey::leftCommand, "Left Super"},
                                                         {ModifierKey::rightOption, "Right Alt"},
                                                         {ModifierKey::leftOption, "Left Alt"},
                                                         {ModifierKey::rightControl, "Right Ctrl"},
                                                         {ModifierKey::leftControl, "Left Ctrl"},
                                                         {ModifierKey::rightShift, "Right Shift"},
                                                         {ModifierKey::leftShift, "Left Shift"},
                                                         {ModifierKey::function, "Fn"}};
    for (const auto& [key, label] : cases) {
        EXPECT_EQ(Trigger::modifier(key).keys(usCharacter), Labels{label});
        EXPECT_EQ(Trigger::modifier(key).label(usCharacter), label);
    }
    EXPECT_EQ(Trigger::label(Labels{}), "");
    EXPECT_EQ(Trigger::label(Labels{"Space"}), "Space");
    EXPECT_EQ(Trigger::label(Labels{"Ctrl", "Alt", "Esc"}), "Ctrl+Alt+Esc");
    // No word of a Mac keyboard is left in any label.
    for (std::uint16_t code = 0; code <= kLastVirtualKeyCode; ++code) {
        const std::string label = Trigger::key(code, KeyModifiers(15)).label(usCharacter);
        for (const char* glyph : {"⌘", "⌥", "⌃", "⇧", "↩", "esc"})
            EXPECT_EQ(label.find(glyph), std::string::npos) << label;
    }
}

TEST(KeyPositions, StoredCodesMapToPcKeyPositions) {
    const std::pair<std::uint16_t, std::uint16_t> cases[] = {
        {49, 57},  {53, 1},  {36, 28}, {126, 103}, {125, 108}, {123, 105}, {124, 106}, {9, 47},   {40, 37},
        {18, 2},   {19, 3},  {20, 4},  {21, 5},    {23, 6},    {22, 7},    {26, 8},    {28, 9},   {25, 10},
        {29, 11},  {0, 30},  {12, 16}, {122, 59},  {111, 88},  {105, 183}, {90, 190},  {54, 126}, {55, 125},
        {61, 100}, {58, 56}, {62, 97}, {59, 29},   {60, 54},   {56, 42}};
    for (const auto& [code, evdev] : cases) {
        EXPECT_EQ(evdevCode(code), evdev) << code;
        EXPECT_EQ(virtualKeyCode(evdev), code) << evdev;
    }
    // fn never reaches the desktop, keypad Clear is Apple's alone, 52 is a gap of the layout.
    for (std::uint16_t missing : {63, 71, 52, 128, 65535}) EXPECT_FALSE(evdevCode(missing)) << missing;
    EXPECT_FALSE(virtualKeyCode(0));
    // X key codes are 8 above: V is 55, Space 65, the right Control 105.
    EXPECT_EQ(xKeyCode(9), 55);
    EXPECT_EQ(xKeyCode(49), 65);
    EXPECT_EQ(virtualKeyCodeOfXKey(105), 62);
    EXPECT_FALSE(xKeyCode(63));
    EXPECT_FALSE(virtualKeyCodeOfXKey(7));
}

TEST(KeyPositions, EveryMappedKeyMapsBack) {
    int mapped = 0;
    for (std::uint16_t code = 0; code <= kLastVirtualKeyCode; ++code) {
        if (std::optional<std::uint16_t> evdev = evdevCode(code)) {
            ++mapped;
            EXPECT_EQ(virtualKeyCode(*evdev), code) << code;
        }
    }
    // The ANSI keys with the function row to F20, the keypad and the modifiers.
    EXPECT_GE(mapped, 110);
}

}  // namespace
}  // namespace kessa

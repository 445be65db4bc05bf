// Key codes, characters and key labels in the X server's current layout, switched with setxkbmap.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Kessa/Platform/KeyboardLayout.h"
#include "platform/Keys/DesktopApplication.h"

namespace kessa {
namespace {

class KeyboardLayoutTest : public ::testing::Test {
  protected:
    static void useLayout(const char* layout) {
        ASSERT_EQ(std::system((std::string("setxkbmap ") + layout).c_str()), 0) << layout;
    }
    void TearDown() override { useLayout("us"); }

    const KeyboardLayout& layout = KeyboardLayout::current();
};

TEST_F(KeyboardLayoutTest, FindsKeysAndCharactersOfTheUsLayout) {
    useLayout("us");
    EXPECT_EQ(layout.keyCode("v"), 9);
    EXPECT_EQ(layout.keyCode("k"), 40);
    EXPECT_EQ(layout.keyCode("1"), 18);
    EXPECT_EQ(layout.keyCode("V"), std::nullopt);  // only with Shift
    EXPECT_EQ(layout.keyCode("€"), std::nullopt);
    EXPECT_EQ(layout.character(9), "v");
    EXPECT_EQ(layout.character(41), ";");
    EXPECT_EQ(layout.character(50), "`");
    // Keys without a character: a function key, Tab, a modifier, fn which no PC keyboard has.
    for (std::uint16_t code : {122, 48, 56, 63}) EXPECT_EQ(layout.character(code), std::nullopt) << code;

    EXPECT_EQ(Trigger::key(40, KeyModifiers::option | KeyModifiers::shift).label(layout.characters()),
              "Alt+Shift+K");
    EXPECT_EQ(Trigger::key(49, KeyModifiers::option).label(layout.characters()), "Alt+Space");
    EXPECT_EQ(Trigger::key(122, KeyModifiers::command).label(layout.characters()), "Super+F1");
}

TEST_F(KeyboardLayoutTest, FollowsALayoutSwitch) {
    useLayout("de");
    // Y and Z trade places; the key left of 1 is a dead circumflex.
    EXPECT_EQ(layout.keyCode("v"), 9);
    EXPECT_EQ(layout.keyCode("z"), 16);
    EXPECT_EQ(layout.keyCode("y"), 6);
    EXPECT_EQ(layout.character(41), "ö");
    EXPECT_EQ(layout.character(50), std::nullopt);
    EXPECT_EQ(Trigger::key(16, KeyModifiers::option).label(layout.characters()), "Alt+Z");
    EXPECT_EQ(Trigger::key(41, KeyModifiers::control).label(layout.characters()), "Ctrl+Ö");
    EXPECT_EQ(Trigger::key(50, KeyModifiers::control).label(layout.characters()), "Ctrl+#50");

    useLayout("us");
    EXPECT_EQ(layout.keyCode("z"), 6);
}

}  // namespace
}  // namespace kessa

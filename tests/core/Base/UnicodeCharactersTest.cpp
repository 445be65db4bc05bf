#include <gtest/gtest.h>

#include "KessaCore/Base/Unicode.h"

namespace kessa {
namespace {

TEST(UnicodeCharacters, CutsUserPerceivedCharacters) {
    using Characters = std::vector<std::string_view>;
    EXPECT_EQ(unicode::characters(""), Characters{});
    EXPECT_EQ(unicode::characters("a\r\nb"), (Characters{"a", "\r\n", "b"}));
    EXPECT_EQ(unicode::characters("e\u0301t\u00E9"), (Characters{"e\u0301", "t", "\u00E9"}));
    EXPECT_EQ(unicode::characters("\U0001F469\u200D\U0001F4BB!"),
              (Characters{"\U0001F469\u200D\U0001F4BB", "!"}));
    EXPECT_EQ(unicode::characterCount("\U0001F1EB\U0001F1F7 ok"), 4u);
}

TEST(UnicodeCharacters, AVisitMayCutCharactersItself) {
    std::vector<size_t> inner;
    unicode::forEachCharacter("\u00E9\U0001F44D\U0001F3FD", [&](std::string_view character) {
        inner.push_back(unicode::characterCount(std::string("x\u0301") + std::string(character)));
    });
    EXPECT_EQ(inner, (std::vector<size_t>{2, 2}));
}

TEST(UnicodeCharacters, ScalarClassesAndTrimming) {
    EXPECT_TRUE(unicode::isNumber(U'\u00BD'));
    EXPECT_TRUE(unicode::isNumber(U'\u0663'));
    EXPECT_FALSE(unicode::isNumber(U'x'));
    EXPECT_TRUE(unicode::isLetter(U'\u00E9'));
    EXPECT_FALSE(unicode::isLetter(U'\u0301'));
    EXPECT_TRUE(unicode::isPunctuationOrSymbol(U'\u20AC'));
    EXPECT_FALSE(unicode::isPunctuationOrSymbol(U'\u0301'));
    EXPECT_EQ(unicode::trimmed("\u00A0\t a b\u2028\n", unicode::isWhiteSpace), "a b");
    EXPECT_EQ(unicode::trimmed("\u00A0\t a b\n", unicode::isSpaceWithoutLineBreak), "a b\n");
    EXPECT_EQ(unicode::lowercasedNfc("E\u0301COLE"), "\u00E9cole");
    EXPECT_EQ(unicode::uppercased("stra\u00DFe"), "STRASSE");
}

}  // namespace
}  // namespace kessa

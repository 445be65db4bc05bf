#include <gtest/gtest.h>

#include "KessaCore/TextRules/WordErrorRate.h"

namespace kessa {
namespace {

TEST(EditDistance, CountsInsertionsDeletionsAndSubstitutions) {
    auto letters = [](std::string text) { return std::vector<char>(text.begin(), text.end()); };
    EXPECT_EQ(editDistance(letters("flaw"), letters("lawn")), 2);
    EXPECT_EQ(editDistance(letters(""), letters("abcde")), 5);
    EXPECT_EQ(editDistance(letters("abcde"), letters("")), 5);
    EXPECT_EQ(editDistance(letters("kitten"), letters("sitting")), 3);
    // No transposition: swapping two neighbours costs two.
    EXPECT_EQ(editDistance(letters("ab"), letters("ba")), 2);
    EXPECT_EQ(editDistance(std::vector<std::string>{"a", "b"}, std::vector<std::string>{"a", "b"}), 0);
}

TEST(WordErrorRate, NormalisedWords) {
    EXPECT_EQ(WordErrorRate::words("Um, hello.", true), std::vector<std::string>{"hello"});
    EXPECT_EQ(WordErrorRate::words("Um, hello.", false), (std::vector<std::string>{"um", "hello"}));
    EXPECT_EQ(WordErrorRate::words("Don\u2019t \u2014 stop \U0001F600 (now)!", false),
              (std::vector<std::string>{"don't", "stop", "now"}));
}

TEST(WordErrorRate, Rates) {
    struct Case {
        std::string reference, hypothesis;
        bool droppingFillers;
        double expected;
    };
    for (const Case& c : std::vector<Case>{
             {"", "", false, 0.0},
             {"", "hello", false, 1.0},
             {"...", "- -", false, 0.0},
             {"Hello, world!", "hello world", false, 0.0},
             {"don\u2019t", "don't", false, 0.0},
             {"a b", "a b c d", false, 1.0},
             {"a b", "a b c d e f", false, 2.0},
             {"the cat sat down", "the bat sat", false, 0.5},
             {"um hello there", "hello there", true, 0.0},
             {"um hello there", "hello there", false, 1.0 / 3.0},
             {"um", "hello", true, 1.0},
             {"a - b", "a b", false, 0.0},
         }) {
        EXPECT_DOUBLE_EQ(WordErrorRate::rate(c.reference, c.hypothesis, c.droppingFillers), c.expected)
            << c.reference << " | " << c.hypothesis;
    }
}

}  // namespace
}  // namespace kessa

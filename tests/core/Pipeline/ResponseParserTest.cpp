#include "KessaCore/Pipeline/ResponseParser.h"

#include <gtest/gtest.h>

#include "KessaCore/Pipeline/OutputSanitizer.h"

namespace kessa {
namespace {

TEST(ResponseParser, ExtractNeedsExactlyOneWellOrderedPair) {
    struct Case {
        const char* reply;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"<kessa_text> Hello there. </kessa_text>", "Hello there."},
        {"Sure! <kessa_text>\nHi\n</kessa_text> done", "Hi"},
        {"<think><kessa_text>inside</kessa_text></think><kessa_text>outside</kessa_text>", "outside"},
        {"<think>a</think>x<think>b</think><kessa_text>y</kessa_text>", "y"},
        {"<kessa_text></kessa_text>", ""},
        {"<kessa_text>a<kessa_text>b</kessa_text>", std::nullopt},
        {"<kessa_text>no closing", std::nullopt},
        {"no opening</kessa_text>", std::nullopt},
        {"</kessa_text>reversed<kessa_text>", std::nullopt},
        {"<KESSA_TEXT>case</KESSA_TEXT>", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ResponseParser::extract(c.reply, "kessa_text"), c.expected) << c.reply;
}

TEST(ResponseParser, ClosedAddsTheClosingTagOnlyWhenTheModelStopped) {
    EXPECT_EQ(ResponseParser::closed("<kessa_text>Hi", true, "kessa_text"), "<kessa_text>Hi</kessa_text>");
    EXPECT_EQ(ResponseParser::closed("<kessa_text>Hi", false, "kessa_text"), "<kessa_text>Hi");
    EXPECT_EQ(ResponseParser::extract(ResponseParser::closed("<kessa_text>Hi", false, "kessa_text"), "kessa_text"),
              std::nullopt);
    EXPECT_EQ(ResponseParser::closed("Hi", true, "kessa_text"), "Hi");
    EXPECT_EQ(ResponseParser::closed("<kessa_text>Hi</kessa_text>", true, "kessa_text"),
              "<kessa_text>Hi</kessa_text>");
}

TEST(OutputSanitizer, NormalisesSpacesAndBreaks) {
    struct Case {
        std::string text;
        bool keep;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"  two   words  ", false, "two words"},
        {"  two   words  ", true, "two words"},
        {"a\r\nb", true, "a\nb"},
        {"a\r\rb", true, "a\n\nb"},
        {"a\n\nb", true, "a\n\nb"},
        {"a\n\nb", false, "a b"},
        {"a \t b", false, "a b"},
        {"a\u2028b\u2029c\u0085d", true, "a\nb\nc\nd"},
        {"\u00A0 padded \u00A0", false, "padded"},
        {"keep\u00A0inside", false, "keep\u00A0inside"},
        {"mark\u200Eok", false, "mark\u200Eok"},
        {"", false, ""},
        {"bell\u0007", false, std::nullopt},
        {"form\ffeed", true, std::nullopt},
        {"evil\u202Etxt", true, std::nullopt},
        {"iso\u2066late", false, std::nullopt},
        {std::string("nul\0x", 5), false, std::nullopt},
        {"esc\u009B", false, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(OutputSanitizer::sanitize(c.text, c.keep), c.expected) << c.text;
}

}  // namespace
}  // namespace kessa

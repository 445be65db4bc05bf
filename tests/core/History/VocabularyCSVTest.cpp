#include <gtest/gtest.h>

#include "KessaCore/History/VocabularyCSV.h"

namespace kessa {
namespace {

using Result = VocabularyCSV::Result;

TEST(VocabularyCSV, HeaderOnlyOnTheFirstKeptLine) {
    struct Case {
        std::string name;
        std::string text;
        Result expected;
    };
    std::vector<Case> cases = {
        {"spoken/written header", "Spoken,Written\njay son,JSON\nhello", {{"hello"}, {{"jay son", "JSON"}}}},
        {"upper-case header", "WORD\nKessa\n", {{"Kessa"}, {}}},
        {"header word later is a word",
         "Kessa\nWORD\nword,replacement",
         {{"Kessa", "WORD"}, {{"word", "replacement"}}}},
        {"three fields are no header",
         "word,replacement,notes\nKessa",
         {{"Kessa"}, {{"word", "replacement"}}}},
        {"trailing comma header", "word,\nKessa", {{"Kessa"}, {}}},
        {"spaced header", " From , TO \nteh,the", {{}, {{"teh", "the"}}}},
        {"blank lines do not count", "\n\r\n\nvocabulary\nKessa\n\n", {{"Kessa"}, {}}},
        {"space line stops the header", "   \nword\nKessa", {{"word", "Kessa"}, {}}},
        {"empty first field header", ",word\nword", {{"word"}, {}}},
    };
    for (const Case& c : cases) EXPECT_EQ(VocabularyCSV::parse(c.text), c.expected) << c.name;
}

TEST(VocabularyCSV, FieldsAndQuoting) {
    struct Case {
        std::string name;
        std::string text;
        Result expected;
    };
    std::vector<Case> cases = {
        {"quoted comma", "\"New York\", \"NYC\"", {{}, {{"New York", "NYC"}}}},
        {"doubled quotes", "\"say \"\"hi\"\"\",greeting", {{}, {{"say \"hi\"", "greeting"}}}},
        {"whole line quoted", "\"Smith, John\"", {{"Smith, John"}, {}}},
        {"quote mid-field dropped", "O\"Brien", {{"OBrien"}, {}}},
        {"unclosed quote runs to the end", "\"a,b", {{"a,b"}, {}}},
        {"empty first field skipped", ",second\nfirst,", {{"first"}, {}}},
        {"tab inside stays", "alpha\tbeta", {{"alpha\tbeta"}, {}}},
        {"tabs and no-break spaces trimmed", "\tKessa\u00a0, \tkessa app\t", {{}, {{"Kessa", "kessa app"}}}},
        {"semicolon is no separator", "a;b", {{"a;b"}, {}}},
        {"extra fields ignored", "gonna,going to,slang", {{}, {{"gonna", "going to"}}}},
        {"duplicates kept", "Kessa\nKessa", {{"Kessa", "Kessa"}, {}}},
        {"every line break",
         "a\rb\x0b"
         "c\x0c"
         "d\u0085e\u2028f\u2029g",
         {{"a", "b", "c", "d", "e", "f", "g"}, {}}},
        {"quotes do not span lines", "\"a\nb\"", {{"a", "b"}, {}}},
    };
    for (const Case& c : cases) EXPECT_EQ(VocabularyCSV::parse(c.text), c.expected) << c.name;
    EXPECT_EQ(VocabularyCSV::parse("word\r\njay son,JSON\r\nhello\r\n"),
              VocabularyCSV::parse("word\njay son,JSON\nhello\n"));
    EXPECT_EQ(VocabularyCSV::parse(""), Result{});
}

}  // namespace
}  // namespace kessa

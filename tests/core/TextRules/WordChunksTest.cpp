#include <gtest/gtest.h>

#include "KessaCore/TextRules/WordChunks.h"

namespace kessa {
namespace {

TEST(Chunks, SplitCutsEdgePunctuationAndSymbols) {
    struct Case {
        std::string piece;
        Chunk expected;
    };
    for (const Case& c : std::vector<Case>{
             {"(hello),", {"(", "hello", "),"}},
             {"don't", {"", "don't", ""}},
             {"e-mail", {"", "e-mail", ""}},
             {"A+", {"", "A", "+"}},
             {"$5", {"$", "5", ""}},
             {"...", {"...", "", ""}},
             {"Really?!", {"", "Really", "?!"}},
             {"\u201CQuoted\u201D", {"\u201C", "Quoted", "\u201D"}},
             {"caf\u00E9\u2026", {"", "caf\u00E9", "\u2026"}},
             {"\U0001F44D", {"\U0001F44D", "", ""}},
         }) {
        std::vector<Chunk> chunks = Chunks::split(c.piece);
        ASSERT_EQ(chunks.size(), 1u) << c.piece;
        EXPECT_EQ(chunks[0], c.expected) << c.piece;
        EXPECT_EQ(chunks[0].text(), c.piece);
    }
}

TEST(Chunks, WhitespaceRunsAndLineBreaksBecomeOneSpace) {
    EXPECT_TRUE(Chunks::split("").empty());
    EXPECT_TRUE(Chunks::split(" \t\n\u2028\u00A0 ").empty());
    EXPECT_EQ(Chunks::join({}), "");
    std::vector<Chunk> chunks = Chunks::split("  one,\n\ntwo\u3000three\r\nfour ");
    ASSERT_EQ(chunks.size(), 4u);
    EXPECT_EQ(chunks[0], (Chunk{"", "one", ","}));
    EXPECT_EQ(Chunks::join(chunks), "one, two three four");
}

TEST(Chunks, DerivedForms) {
    struct Case {
        std::string piece;
        std::string key, literal, compareKey;
        bool isWord, endsSentence;
    };
    for (const Case& c : std::vector<Case>{
             {"(42).", "42", "42", "42", true, true},
             {"$5,", "5", "$5", "$5", true, false},
             {"'n'", "n", "n", "n", true, false},
             {"\u201CQuoted\u201D", "quoted", "quoted", "quoted", true, false},
             {"Don\u2019t", "don't", "don\u2019t", "don\u2019t", true, false},
             {"...", "", "", "", false, false},
             {"etc.)", "etc", "etc", "etc", true, true},
             {"Really?!", "really", "really", "really", true, true},
             {"\u2014", "", "\u2014", "", false, false},
             {"\u00C9COLE", "\u00E9cole", "\u00E9cole", "\u00E9cole", true, false},
             // Full lower-casing and canonical equivalence: a decomposed accent keys like a composed one.
             {"E\u0301cole", "\u00E9cole", "\u00E9cole", "\u00E9cole", true, false},
         }) {
        std::vector<Chunk> chunks = Chunks::split(c.piece);
        ASSERT_EQ(chunks.size(), 1u) << c.piece;
        const Chunk& chunk = chunks[0];
        EXPECT_EQ(chunk.key(), c.key) << c.piece;
        EXPECT_EQ(chunk.literal(), c.literal) << c.piece;
        EXPECT_EQ(chunk.compareKey(), c.compareKey) << c.piece;
        EXPECT_EQ(chunk.isWord(), c.isWord) << c.piece;
        EXPECT_EQ(chunk.endsSentence(), c.endsSentence) << c.piece;
    }
}

TEST(ProtectedWords, NegationsAndProtectedForms) {
    struct Case {
        std::string piece;
        bool negation, isProtected;
    };
    for (const Case& c : std::vector<Case>{
             {"not", true, true},        {"Cannot", true, true},
             {"CANNOT", true, true},     {"cannot,", true, true},
             {"don\u2019t", true, true}, {"don't", true, true},
             {"n'est", true, true},      {"jamais", true, true},
             {"Sans", true, true},       {"3pm", false, true},
             {"mp3", false, true},       {"\u00BD", false, true},
             {"\u0662", false, true},    {"https://x.org", false, true},
             {"www.kessa", false, true}, {"anna@example.com", false, true},
             {"@anna.b", false, false},  {"anna@home", false, false},
             {"nothing", true, true},    {"note", false, false},
             {"knot", false, false},     {"hello", false, false},
         }) {
        Chunk chunk = Chunks::split(c.piece).at(0);
        EXPECT_EQ(ProtectedWords::isNegation(chunk), c.negation) << c.piece;
        EXPECT_EQ(ProtectedWords::isProtected(chunk), c.isProtected) << c.piece;
    }
}

}  // namespace
}  // namespace kessa

#include <gtest/gtest.h>

#include "KessaCore/TextRules/Cleanup.h"

namespace kessa {
namespace {

struct Case {
    std::string input, expected;
};

TEST(Cleanup, RemovesFillersAndStumblesKeepingSentencesSound) {
    for (const Case& c : std::vector<Case>{
             {"Um, so I went.", "So I went."},
             {"I went home, um.", "I went home."},
             {"I went home; uh?!", "I went home?!"},
             {"Hello. Um. World", "Hello. World"},
             {"Hello. Um, world", "Hello. World"},
             {"Euh, \u00E9coute.", "\u00C9coute."},
             {"Um, ... so", "... So"},
             {"um, so I went", "so I went"},
             {"The the cat", "The cat"},
             {"I I think", "I think"},
             {"the, the cat", "the cat"},
             {"the the the end", "the end"},
             {"we sat the um the end", "we sat the end"},
             {"je je pense", "je pense"},
             {"cat cat", "cat cat"},
             {"Um uh hmm.", ""},
             {"an umbrella", "an umbrella"},
             {"I said (um) yes", "I said yes"},
             {"  two\n\nlines  ", "two lines"},
             {"", ""},
         }) {
        EXPECT_EQ(Cleanup::apply(c.input, {}), c.expected) << c.input;
    }
}

TEST(Cleanup, ReplacementsMatchWholeWordsLongestFirst) {
    struct ReplacementCase {
        std::vector<Replacement> replacements;
        std::string input, expected;
    };
    for (const ReplacementCase& c : std::vector<ReplacementCase>{
             {{{"gonna", "going to"}}, "Gonna go, GONNA go", "going to go, going to go"},
             {{{"gonna", "going to"}}, "gonnabe", "gonnabe"},
             {{{"mail", "post"}}, "send an e-mail", "send an e-post"},
             {{{"york", "York City"}, {"new york", "NYC"}}, "new york and york", "NYC and York City"},
             // Equal lengths keep the user's order: the first turns "aa" into "bb", the second then sees it.
             {{{"aa", "bb"}, {"bb", "cc"}}, "aa", "cc"},
             {{{"   ", "x"}}, "- a -", "- a -"},
             {{{" kessa\t", "Kessa"}}, "use kessa now", "use Kessa now"},
             {{{"price", "$1 \\1"}}, "the price", "the $1 \\1"},
             {{{"c++", "C plus plus"}}, "I like c++ a lot", "I like C plus plus a lot"},
             {{{"a.b", "X"}}, "a.b axb", "X axb"},
             {{{"5", "five"}}, "5 and 15 and 5x", "five and 15 and 5x"},
             {{{"\u00E9t\u00E9", "summer"}}, "\u00C9T\u00C9 here", "summer here"},
             {{{"(", "["}}, "a ( b", "a [ b"},
         }) {
        EXPECT_EQ(Cleanup::apply(c.input, c.replacements), c.expected) << c.input;
    }
}

TEST(Cleanup, ReplacementsRunAfterTheFillersAreGone) {
    // The filler between the words goes first, so the phrase is whole again when replacements run.
    EXPECT_EQ(Cleanup::apply("new um york", {{"new york", "New York"}}), "New York");
}

}  // namespace
}  // namespace kessa

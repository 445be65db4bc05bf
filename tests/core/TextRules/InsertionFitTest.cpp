#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KessaCore/TextRules/InsertionFit.h"

namespace kessa {
namespace {

struct Case {
    std::string before, text, expected;
};

TEST(InsertionFit, SpacesAfterWordsAndCapitalsOnlyWhereASentenceStarts) {
    for (const Case& c : std::vector<Case>{
             // Three dictations in a row into one field.
             {"", "send it by friday", "Send it by friday"},
             {"Send it by friday", "hands free works now", " hands free works now"},
             {"Send it by friday hands free works now and", "This is the last one.",
              " this is the last one."},
             {"The last one.", "next sentence", " Next sentence"},
             {"The last one. ", "next sentence", "Next sentence"},
             {"Really?", "yes", " Yes"},
             {"Wait\u2026", "go on", " Go on"},
             {"First line\n", "second line", "Second line"},
             {"First line\n  ", "second line", "Second line"},
             {"Heading:\n", "  indented", "Indented"},
             // Brackets and quotes: no space after an opener, the sentence is what they hold.
             {"He said (", "Quietly", "quietly"},
             {"Done. (", "see below", "See below"},
             {"He said \"", "Stop", "stop"},
             {"He said \"stop.\"", "then left", " Then left"},
             {"He said \u201Cstop\u201D", "Then left", " then left"},
             {"(see above)", "And more", " and more"},
             {"Notes: ", "The plan", "the plan"},
             {"Total 3", "apples", " apples"},
             {"well-", "Known", "known"},
             // The text's own punctuation attaches to the word before it.
             {"Yes", ", and more", ", and more"},
             {"Yes", ". Then more", ". Then more"},
             {"Hello", "\nNew paragraph", "\nNew paragraph"},
             // Words that keep their capitals, and openers in the text.
             {"and then", "I think so", " I think so"},
             {"and then", "I'm sure", " I'm sure"},
             {"and then", "I\u2019ll see", " I\u2019ll see"},
             {"and then", "Ideas came", " ideas came"},
             {"ask", "NASA now", " NASA now"},
             {"", "iPhone first", "iPhone first"},
             {"buy an", "Apple", " apple"},
             {"so", "\u201CQuoted\u201D word", " \u201Cquoted\u201D word"},
             {"", "\u201Cquoted\u201D word", "\u201CQuoted\u201D word"},
             {"Fin.", "\u00E9crit ici", " \u00C9crit ici"},
             {"puis", "\u00C9crit ici", " \u00E9crit ici"},
             {"", "\u00BFqu\u00E9 tal?", "\u00BFQu\u00E9 tal?"},
             {"", "42 is the answer", "42 is the answer"},
             // Spaces that open the text give way to the one the field needs.
             {"word", "  next", " next"},
             {"word ", "  next", "next"},
             // Nothing to fit.
             {"word", "", ""},
             {"word", "   ", "   "},
         }) {
        EXPECT_EQ(InsertionFit::fitted(c.text, c.before), c.expected)
            << "before \"" << c.before << "\", text \"" << c.text << "\"";
    }
}

}  // namespace
}  // namespace kessa

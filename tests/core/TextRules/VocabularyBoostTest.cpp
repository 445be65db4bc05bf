#include <gtest/gtest.h>

#include "KessaCore/TextRules/VocabularyBoost.h"

namespace kessa {
namespace {

using VocabularyBoost::Proposal;
using Source = Substitution::Source;

TEST(VocabularyBoost, TermsAreTrimmedAndDeduplicatedAcrossBothLists) {
    EXPECT_EQ(VocabularyBoost::terms({" Anneliese ", "anneliese", "", " \n"}, {}),
              std::vector<std::string>{"Anneliese"});

    std::vector<std::string> names;
    for (int i = 0; i < 25; ++i) names.push_back("Name" + std::to_string(i));
    names[3] = "KUBERNETES";
    names.push_back("name4");  // a repeat of a name, ignoring case
    std::vector<std::string> terms = VocabularyBoost::terms({"Kubernetes"}, names);
    ASSERT_EQ(terms.size(), 1 + VocabularyBoost::kMostScreenNames);
    EXPECT_EQ(terms[0], "Kubernetes");
    EXPECT_EQ(terms[3], "Name2");
    EXPECT_EQ(terms[4], "Name4");
    EXPECT_EQ(terms.back(), "Name20");  // the 20 after dropping the vocabulary's duplicate
}

TEST(VocabularyBoost, AppliesExactSpansAndReportsSubstitutions) {
    std::string text = "ask Anna Lisa, please";
    Proposal proposal{"Anna Lisa,", "Anneliese", {1, 3}};

    VocabularyBoost::Result fromVocabulary = VocabularyBoost::apply({proposal}, text, {"anneliese"});
    EXPECT_EQ(fromVocabulary.text, "ask Anneliese, please");
    EXPECT_EQ(fromVocabulary.substitutions,
              (std::vector<Substitution>{{"Anna Lisa", "Anneliese", Source::vocabulary}}));
    EXPECT_EQ(VocabularyBoost::apply({proposal}, text, {}).substitutions,
              (std::vector<Substitution>{{"Anna Lisa", "Anneliese", Source::screen}}));

    // The span must read exactly as the text.
    VocabularyBoost::Result withoutComma =
        VocabularyBoost::apply({{"Anna Lisa", "Anneliese", {1, 3}}}, text, {});
    EXPECT_EQ(withoutComma, (VocabularyBoost::Result{text, {}}));

    // Edge punctuation on both sides stays; inner whitespace of the text is part of the span.
    EXPECT_EQ(
        VocabularyBoost::apply({{"(cuber  netties).", "Kubernetes", {1, 3}}}, "try (cuber  netties). now", {})
            .text,
        "try (Kubernetes). now");
}

TEST(VocabularyBoost, OverlapsAndBadRangesAreSkipped) {
    std::string text = "one two three four";
    Proposal first{"two three", "2-3", {1, 3}};
    Proposal overlapping{"three four", "34", {2, 4}};
    for (const auto& proposals :
         {std::vector<Proposal>{first, overlapping}, std::vector<Proposal>{overlapping, first}})
        EXPECT_EQ(VocabularyBoost::apply(proposals, text, {}).text, "one 2-3 four");

    EXPECT_EQ(VocabularyBoost::apply({{"four", "4", {3, 5}}}, text, {}).text, text);
    EXPECT_EQ(VocabularyBoost::apply({{"", "x", {2, 2}}}, text, {}).text, text);
    EXPECT_EQ(VocabularyBoost::apply({}, text, {}), (VocabularyBoost::Result{text, {}}));

    // Proposals on both sides of an applied one all apply, in text order.
    VocabularyBoost::Result both =
        VocabularyBoost::apply({{"four", "Fortran", {3, 4}}, {"one", "Juan", {0, 1}}}, text, {"fortran"});
    EXPECT_EQ(both.text, "Juan two three Fortran");
    EXPECT_EQ(both.substitutions, (std::vector<Substitution>{{"one", "Juan", Source::screen},
                                                             {"four", "Fortran", Source::vocabulary}}));
}

TEST(VocabularyBoost, AcceptanceTest) {
    struct Case {
        std::string text, span, term, expected;
        size_t substitutions;
        VocabularyBoost::WordRange words = {1, 2};
    };
    for (const Case& c : std::vector<Case>{
             {"hi anneliese", "anneliese", "Anneliese", "hi Anneliese", 1},
             {"hi Anneliese", "Anneliese", "Anneliese", "hi Anneliese", 0},
             {"in new york", "new york", "New Yorker", "in new york", 0, {1, 3}},
             {"in new york", "new york", "NEW-YORK", "in NEW-YORK", 1, {1, 3}},
             {"I'm here", "I'm", "Ayme", "I'm here", 0},
             {"I\u2019m here", "I\u2019m", "Ayme", "I\u2019m here", 0},
             {"see o'neil", "o'neil", "O'Neill", "see o'neil", 0},  // keeps "o", changes "neil"
             {"see oneal", "oneal", "O'Neill", "see O'Neill", 1},
             {"a -- b", "--", "Dash", "a -- b", 0},
             {"a b", "b", "--", "a b", 0},
             {"ask caf\u00E9 now", "caf\u00E9", "Kaffee", "ask Kaffee now", 1},
         }) {
        VocabularyBoost::Result result = VocabularyBoost::apply({{c.span, c.term, c.words}}, c.text, {});
        EXPECT_EQ(result.text, c.expected) << c.span << " -> " << c.term;
        EXPECT_EQ(result.substitutions.size(), c.substitutions) << c.span << " -> " << c.term;
    }
}

}  // namespace
}  // namespace kessa

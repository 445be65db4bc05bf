#include <gtest/gtest.h>

#include "KessaCore/TextRules/EditBlocks.h"
#include "KessaCore/TextRules/EditValidator.h"

namespace kessa {

void PrintTo(const Validation& verdict, std::ostream* out) {
    if (!verdict.isAccepted()) {
        *out << "rejected: " << verdict.reason;
        return;
    }
    *out << "accepted";
    for (const Substitution& s : verdict.substitutions)
        *out << " [" << s.original << " -> " << s.replacement << " ("
             << kSubstitutionSourceTexts.text(s.source) << ")]";
}

namespace {

using Source = Substitution::Source;
constexpr auto strict = ValidationPolicy::strict;
constexpr auto transform = ValidationPolicy::transform;

struct Case {
    std::string original, candidate;
    ValidationPolicy policy;
    std::string reason;  // empty: accepted
    std::vector<std::string> vocabulary = {};
    std::vector<std::string> screenWords = {};
};

void expectVerdicts(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        Validation verdict =
            EditValidator::validate(c.original, c.candidate, c.policy, c.vocabulary, c.screenWords);
        std::string label = c.original + " -> " + c.candidate;
        if (c.reason.empty()) {
            EXPECT_TRUE(verdict.isAccepted()) << label << ": " << verdict.reason;
        } else {
            EXPECT_EQ(verdict, Validation::rejected(c.reason)) << label;
        }
    }
}

TEST(EditValidator, BothPoliciesAcceptIdenticalTexts) {
    for (ValidationPolicy policy : {strict, transform}) {
        EXPECT_EQ(EditValidator::validate("we meet at 5 (maybe) & eat", "we meet at 5 (maybe) & eat", policy,
                                          {}, {}),
                  Validation::accepted());
        EXPECT_EQ(EditValidator::validate("", "", policy, {}, {}), Validation::accepted());
    }
}

TEST(EditValidator, NewSymbols) {
    expectVerdicts({
        {"So, I think we should go", "So I think we should go.", strict, ""},
        {"I think \"so\": yes\u2026 is it?", "I think so! Yes, is it\u2026", strict, ""},
        {"we go now", "we go (now)", strict, "added the symbol \"(\""},
        {"we go now", "we go/now", strict, "added the symbol \"/\""},
        {"we go now", "we go \u2014 now", strict, "added the symbol \"\u2014\""},
        {"we go now", "we go; now", strict, "added the symbol \";\""},
        {"we go now", "we go now \U0001F44D\U0001F3FD", transform,
         "added the symbol \"\U0001F44D\U0001F3FD\""},
        {"we go now", "we go\nnow", strict, "added the symbol \"\n\""},
        {"we go now", "we go\r\nnow", strict, "added the symbol \"\r\n\""},
        {"we go now", "we go\nnow", transform, ""},
        {"we go now", "we go\tnow", transform, "added the symbol \"\t\""},
        {"we go now", "we go\u00A0now", transform, "added the symbol \"\u00A0\""},
        // A symbol used no more often than in the transcript passes; one more use does not.
        {"a & b", "b & a", transform, ""},
        {"a & b", "a & b & c", transform, "added the symbol \"&\""},
    });
}

TEST(EditValidator, CapitalRuns) {
    expectVerdicts({
        {"we met the NASA team", "WE MET THE NASA TEAM", strict, "wrote words in capitals"},
        {"we met the NASA team", "we met THE NASA TEAM", transform, ""},
        {"we met the team", "WE MET the team", transform, ""},
        {"please call me", "PLEASE CALL ME", transform, "wrote words in capitals"},
        // A single capital letter extends a run but never starts one.
        {"i saw a cat", "I SAW A cat", transform, ""},
        {"we saw a cat", "WE SAW A cat", transform, "wrote words in capitals"},
        // A number neither breaks nor extends a run.
        {"ok go 42 now", "OK GO 42 now", transform, ""},
        {"ok go 42 now", "OK GO 42 NOW", transform, "wrote words in capitals"},
        {"plug the usb c cable in", "plug the USB C CABLE in", transform, "", {"USB C"}},
        {"plug the usb c cable in", "plug the USB C CABLE in", transform, "wrote words in capitals"},
    });
}

TEST(EditValidator, StrictSymbolPlacement) {
    expectVerdicts({
        {"the price is $5 today", "the price is 5$ today", strict, "moved a symbol"},
        {"the price is $5 today", "The price is $5 today.", strict, ""},
        {"you & me & them", "you & me & them", strict, ""},
        {"you & me and them", "you and me & them", strict, "moved a symbol"},
        {"& you and me", "you & and me", strict, "moved a symbol"},
        {"(approx). fine", "approx (fine).", strict, "moved a symbol"},
        // Transform does not look at placement.
        {"the price is $5 today", "today (the price is $5)", transform, "added the symbol \"(\""},
        {"the price is $5 today", "today, the price: $5", transform, ""},
    });
}

TEST(EditValidator, StrictWordChanges) {
    expectVerdicts({
        {"call me at 5", "call me at five", strict, "changed \"5\""},
        {"it's at 42.", "it's at 43.", strict, "changed \"42\""},
        {"it's at (42).", "it's at 42.", strict, "moved a symbol"},
        {"I do not know", "I do know", strict, "changed \"not\""},
        {"we we should go", "we should go", strict, ""},
        {"we should um go", "we should go", strict, ""},
        {"I think I think it works", "I think it works", strict, ""},
        {"it works I think I think", "it works I think", strict, ""},
        {"we should go now", "we should go", strict, "removed \"now\""},
        {"we should go", "we really should go", strict, "added \"really\""},
        {"we should go", "we should go there now", strict, "added \"there now\""},
        // On a tie the alignment takes the addition first, so the moved word reads as added.
        {"go now", "now go", strict, "added \"now\""},
        {"we should go", "we could go", strict, "replaced \"should\" with \"could\""},
        {"ask Anna Lisa first", "ask Anneliese first", strict, "replaced \"Anna Lisa\" with \"Anneliese\""},
        {"ask Anna Lisa first", "ask Bob first", strict, "replaced \"Anna Lisa\" with \"Bob\"", {"Bob"}},
        {"we met a b c d yesterday",
         "we met ABCD yesterday",
         strict,
         "replaced \"a b c d\" with \"ABCD\"",
         {"ABCD"}},
    });
}

TEST(EditValidator, StrictSubstitutionsFromVocabularyAndScreen) {
    Validation vocabulary =
        EditValidator::validate("ask Anna Lisa first", "ask Anneliese first", strict, {"anneliese"}, {});
    EXPECT_EQ(vocabulary, Validation::accepted({{"Anna Lisa", "Anneliese", Source::vocabulary}}));

    // Screen substitutions count toward the changed share; 2 of 10 words is exactly the limit.
    std::string nineWords = "ask Anna Lisa first and then we can go";
    std::string tenWords = "ask Anna Lisa first and then we can go home";
    auto rewrite = [](std::string text) { return text.replace(text.find("Anna Lisa"), 9, "Anneliese"); };
    EXPECT_EQ(EditValidator::validate(nineWords, rewrite(nineWords), strict, {}, {"Anneliese"}),
              Validation::rejected("changed too many words"));
    EXPECT_EQ(EditValidator::validate(tenWords, rewrite(tenWords), strict, {}, {"Anneliese"}),
              Validation::accepted({{"Anna Lisa", "Anneliese", Source::screen}}));
    // Vocabulary substitutions do not count.
    EXPECT_TRUE(
        EditValidator::validate(nineWords, rewrite(nineWords), strict, {"Anneliese"}, {}).isAccepted());

    // Several substitutions come in text order.
    Validation two = EditValidator::validate("tell Anna Lisa about cubernetes today please",
                                             "tell Anneliese about Kubernetes today please", strict,
                                             {"Kubernetes", "Anneliese"}, {});
    EXPECT_EQ(two, Validation::accepted({{"Anna Lisa", "Anneliese", Source::vocabulary},
                                         {"cubernetes", "Kubernetes", Source::vocabulary}}));
}

TEST(EditValidator, TransformKeepsNumbersAddressesAndNegations) {
    expectVerdicts({
        {"I do not want it", "I want it", transform, "lost a negation"},
        {"I don't want it", "I do not want it", transform, ""},
        {"I don\u2019t want it", "Honestly, I won't want it", transform, ""},
        {"we need 42 chairs", "we need chairs", transform, "lost \"42\""},
        {"we need 42 chairs", "42 is how many chairs we need", transform, ""},
        {"it costs $5, ok", "ok, it costs 5 dollars", transform, "lost \"5\""},
        {"mail anna@example.com now", "write to anna@example.com", transform, ""},
        {"see www.kessa.app today", "see kessa.app today", transform, "lost \"www.kessa.app\""},
        {"we need 42 chairs", "we need forty-two chairs", strict, "changed \"42\""},
    });
}

TEST(EditBlocks, AlignmentTakesTheAdditionFirstOnATie) {
    using Block = EditBlocks::Block;
    EXPECT_TRUE(EditBlocks::align({}, {}).empty());
    EXPECT_EQ(EditBlocks::align({"a", "b"}, {"a", "b"}), std::vector<Block>{});
    EXPECT_EQ(EditBlocks::align({"a"}, {"b"}), (std::vector<Block>{{{0}, {0}}}));
    EXPECT_EQ(EditBlocks::align({"a", "x", "b"}, {"a", "b", "y"}),
              (std::vector<Block>{{{1}, {}}, {{}, {2}}}));
    // "x y" against "y x": keeping "x" or "y" ties; the addition of "y" is taken first, so "y" is the kept
    // one.
    EXPECT_EQ(EditBlocks::align({"x", "y"}, {"y", "x"}), (std::vector<Block>{{{}, {0}}, {{1}, {}}}));
    EXPECT_EQ(EditBlocks::align({"a", "b", "c"}, {}), (std::vector<Block>{{{0, 1, 2}, {}}}));
    EXPECT_EQ(EditBlocks::align({}, {"a", "b"}), (std::vector<Block>{{{}, {0, 1}}}));
}

}  // namespace
}  // namespace kessa

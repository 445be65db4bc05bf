#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "KessaCore/TextRules/ScreenWords.h"

namespace kessa {
namespace {

// Tags whitespace-separated units from a script and records the text it was given.
class ScriptedTagger final : public Tagger {
  public:
    explicit ScriptedTagger(std::map<std::string, std::optional<WordTag>> tags) : tags_(std::move(tags)) {}

    std::vector<TaggedWord> tag(std::string_view text) const override {
        seen = std::string(text);
        std::vector<TaggedWord> units;
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find_first_of(" \n", start);
            if (end == std::string_view::npos) end = text.size();
            std::string unit(text.substr(start, end - start));
            if (!unit.empty()) {
                // "_" joins the words of one name in the script.
                std::string shown = unit;
                std::replace(shown.begin(), shown.end(), '_', ' ');
                auto found = tags_.find(unit);
                units.push_back({shown, found == tags_.end() ? std::nullopt : found->second});
            }
            start = end + 1;
        }
        return units;
    }

    mutable std::string seen;

  private:
    std::map<std::string, std::optional<WordTag>> tags_;
};

TEST(ScreenWords, BlankTextsGiveNothing) {
    ScriptedTagger tagger({});
    EXPECT_EQ(ScreenWords::find({}, tagger), ScreenWords::Found{});
    EXPECT_EQ(ScreenWords::find({"", "  ", "\n\t"}, tagger), ScreenWords::Found{});
}

TEST(ScreenWords, TextsAreTrimmedDeduplicatedAndJoinedByLineFeeds) {
    ScriptedTagger tagger({});
    ScreenWords::find({"  Inbox \n", "Drafts", "Inbox", "", "Sent items"}, tagger);
    EXPECT_EQ(tagger.seen, "Inbox\nDrafts\nSent items");
}

TEST(ScreenWords, KeepsNounsAndNamesByTheirTags) {
    ScriptedTagger tagger({{"Anna_Schmidt", WordTag::personalName},
                           {"Paris", WordTag::placeName},
                           {"Acme", WordTag::organizationName},
                           {"invoice", WordTag::noun},
                           {"Invoice", WordTag::noun},
                           {"INVOICE", WordTag::personalName},
                           {"send", WordTag::verb},
                           {"quick", WordTag::adjective},
                           {"mystery", std::nullopt},
                           {"x", WordTag::noun},
                           {"42", WordTag::noun},
                           {"--", WordTag::noun},
                           {"Settings", WordTag::noun},
                           {"fenêtre", WordTag::noun},
                           {"été", WordTag::noun},
                           {"Zoë", WordTag::personalName}});
    ScreenWords::Found found = ScreenWords::find({"send invoice to Anna_Schmidt", "quick mystery x 42 --",
                                                  "Invoice INVOICE Settings fenêtre", "Paris Acme été Zoë"},
                                                 tagger);
    EXPECT_EQ(found.words,
              (std::vector<std::string>{"invoice", "Anna Schmidt", "Paris", "Acme", "été", "Zoë"}));
    EXPECT_EQ(found.names, (std::vector<std::string>{"Anna Schmidt", "Paris", "Acme", "Zoë"}));
}

TEST(ScreenWords, HeuristicTaggerPicksNamesAndNouns) {
    ScreenWords::Found found = ScreenWords::find(
        {"Meeting with Anna Schmidt about the budget", "Reply to NASA quickly", "Anna Schmidt", "Invoices"});
    EXPECT_EQ(found.names, (std::vector<std::string>{"Anna Schmidt", "NASA"}));
    EXPECT_EQ(found.words,
              (std::vector<std::string>{"Meeting", "Anna Schmidt", "budget", "NASA", "Invoices"}));
}

TEST(HeuristicTagger, CutsWordsAndJoinsNames) {
    HeuristicTagger tagger;
    std::vector<TaggedWord> tagged = tagger.tag("Send it to Marie Curie, then call Acme Inc.\nDone 42 times");
    std::vector<TaggedWord> expected = {
        {"Send", WordTag::noun},
        {"it", WordTag::otherWord},
        {"to", WordTag::otherWord},
        {"Marie Curie", WordTag::personalName},
        {"then", WordTag::otherWord},
        {"call", WordTag::noun},
        {"Acme Inc", WordTag::organizationName},
        {"Done", WordTag::noun},
        {"42", WordTag::number},
        {"times", WordTag::noun},
    };
    EXPECT_EQ(tagged, expected);
}

}  // namespace
}  // namespace kessa

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "meetings/MeetingStoreFixture.h"

namespace kessa {
namespace {
using ::testing::ElementsAre;
using Kind = SearchHit::Kind;

class MeetingSearch : public test::MeetingStoreFixture {
  protected:
    // Two meetings; "older" shows one line twice and shares a line with "newer".
    void SetUp() override {
        older = meeting(at(2025, 1, 10));
        newer = meeting(at(2025, 2, 10));
        store().addSpeech(MeetingChannel::you, std::nullopt, 4000, 5000, "the budget review starts now",
                          older);
        store().addSpeech(MeetingChannel::others, std::nullopt, 1000, 2000, "budget is tight", older);
        store().addSpeech(MeetingChannel::others, std::nullopt, 3000, 3500, "Café near the office", newer);
        store().addSpeech(MeetingChannel::you, std::nullopt, 500, 900, "text: forecast-review NEAR the end",
                          newer);
        show(older, "Budget 2025", 7000);
        show(older, "Budget 2025", 2500);
        show(newer, "Budget 2025", 9000);
        show(newer, "Quarterly forecast", 100);
    }
    void show(const std::string& meeting, const std::string& line, std::int64_t at) {
        SpanTable spans;
        store().apply({LineEvent::opened(0, line, line, at, {})}, store().openFrame(at, 10, 10, meeting),
                      meeting, spans);
    }
    std::vector<std::string> texts(const std::string& query, Kind kind = Kind::said) {
        std::vector<std::string> found;
        for (const SearchHit& hit : store().search(query, std::nullopt, 100)) {
            if (hit.kind == kind) found.push_back(hit.text);
        }
        return found;
    }
    std::string older, newer;
};

TEST_F(MeetingSearch, QueriesWithoutAWordRunNothing) {
    // With the index gone, any statement would fail: these never reach one.
    store().database().execute("DROP TABLE said; DROP TABLE seen;");
    for (const char* query : {"", "   ", "\"\"", "-- * : ()", "…—!?", "\t\n"}) {
        EXPECT_EQ(MeetingStore::matchExpression(query), std::nullopt) << query;
        EXPECT_TRUE(store().search(query, std::nullopt, 10).empty()) << query;
    }
    EXPECT_THROW(store().search("budget", std::nullopt, 10), MeetingStore::Failure);
}

TEST_F(MeetingSearch, TheMatchExpressionHoldsOnlyQuotedPrefixTokens) {
    EXPECT_EQ(MeetingStore::matchExpression("text:budget-\"review\" NEAR(a*)"),
              "\"text\"* \"budget\"* \"review\"* \"NEAR\"* \"a\"*");
    // Whole characters: a decomposed accent stays with its letter; numbers are word characters.
    EXPECT_EQ(MeetingStore::searchTokens("Cafe\u0301—naïve, 2025_q1 東京"),
              (std::vector<std::string>{"Cafe\u0301", "naïve", "2025", "q1", "東京"}));
}

TEST_F(MeetingSearch, ALetterThatJoinsTheNextCharacterCarriesNoQuote) {
    // U+0D4E joins the character after it into one grapheme cluster, here a double quote.
    store().addSpeech(MeetingChannel::you, std::nullopt, 6000, 7000, "gamma rays", older);
    EXPECT_EQ(MeetingStore::searchTokens("\u0D4E\"x"), (std::vector<std::string>{"\u0D4E", "x"}));
    EXPECT_EQ(MeetingStore::matchExpression("\u0D4E\"x"), "\"\u0D4E\"* \"x\"*");
    EXPECT_NO_THROW(EXPECT_TRUE(store().search("\u0D4E\"", std::nullopt, 10).empty()));
    EXPECT_NO_THROW(EXPECT_TRUE(texts("\u0D4E\" OR gamma OR \u0D4E\"").empty()));
    EXPECT_THAT(texts("gamma"), ElementsAre("gamma rays"));
}

TEST_F(MeetingSearch, RepeatedAndCoveredTokensAreLookedForOnce) {
    EXPECT_EQ(MeetingStore::searchTerms("th the th budget bud Budget the"),
              (std::vector<std::string>{"the", "budget", "Budget"}));
    std::string paste;
    while (paste.size() < 10000) paste += "th ";
    EXPECT_EQ(MeetingStore::matchExpression(paste), "\"th\"*");
    std::string many;
    for (int i = 0; i < 40; ++i) many += "w" + std::to_string(i) + "x ";
    const auto terms = MeetingStore::searchTerms(many);
    ASSERT_EQ(terms.size(), MeetingStore::kMaxSearchTerms);
    EXPECT_EQ(terms.front(), "w0x");
    for (const auto& [query, terms] :
         std::vector<std::pair<std::string, std::string>>{{"bud budget bu th", "budget th"},
                                                          {"review the review", "review the"},
                                                          {"bud ti t", "bud ti"}}) {
        EXPECT_EQ(MeetingStore::matchExpression(query), MeetingStore::matchExpression(terms)) << query;
        EXPECT_FALSE(store().search(query, std::nullopt, 100).empty()) << query;
    }
}

TEST_F(MeetingSearch, OneMeetingGivesWhatTheSearchOfAllGivesForIt) {
    // More lines hold "budget" than a one-meeting search starts from, so it walks the spans in time order;
    // "rare" is on a few lines only and starts from them. Lines come back, are shown in other meetings,
    // and leave the screen, so the first showing is not the first row of a line.
    const std::string big = meeting(at(2025, 3, 10));
    std::vector<LineEvent> events;
    for (std::int64_t i = 0; i < std::int64_t(MeetingStore::kFewSeenLines) + 300; ++i) {
        const std::string line = "budget item " + std::to_string(i) + (i % 97 == 0 ? " rare" : "");
        events.push_back(LineEvent::opened(2 * i, line, line, 100000 + 10 * i, {}));
        if (i % 5 == 0) events.push_back(LineEvent::opened(2 * i + 1, line, line, 50000 + i, {}));
    }
    events.push_back(LineEvent::opened(-1, "Budget 2025", "Budget 2025", 99999, {}));
    SpanTable spans;
    store().apply(events, store().openFrame(0, 10, 10, big), big, spans);
    for (std::int64_t i = 0; i < 40; ++i)
        store().addSpeech(MeetingChannel::others, std::nullopt, 90000 - 100 * i, 90050 - 100 * i,
                          "budget line " + std::to_string(i) + (i % 9 ? "" : " rare"), big);
    show(older, "budget item 3", 1);

    auto ofMeeting = [](std::vector<SearchHit> hits, const std::string& id, std::int64_t limit) {
        std::vector<SearchHit> kept;
        std::int64_t said = 0, seen = 0;
        for (SearchHit& hit : hits) {
            if (hit.meeting != id) continue;
            std::int64_t& count = hit.kind == Kind::said ? said : seen;
            if (limit < 0 || count++ < limit) kept.push_back(std::move(hit));
        }
        return kept;
    };
    for (const char* query : {"budget", "bud", "rare", "budget rare", "item 2025", "none"}) {
        const auto all = store().search(query, std::nullopt, 100000);
        for (const std::string& id : {big, older, newer})
            for (std::int64_t limit :
                 {std::int64_t(0), std::int64_t(1), std::int64_t(7), std::int64_t(500), std::int64_t(-1)})
                EXPECT_EQ(store().search(query, id, limit), ofMeeting(all, id, limit))
                    << query << " " << limit;
    }
    EXPECT_EQ(store().search("budget", big, 3),
              (std::vector<SearchHit>{{Kind::said, big, 86100, "budget line 39"},
                                      {Kind::said, big, 86200, "budget line 38"},
                                      {Kind::said, big, 86300, "budget line 37"},
                                      {Kind::seen, big, 50000, "budget item 0 rare"},
                                      {Kind::seen, big, 50005, "budget item 5"},
                                      {Kind::seen, big, 50010, "budget item 10"}}));
}

TEST_F(MeetingSearch, QuerySyntaxNeverBreaksOrChangesTheMatch) {
    struct Case {
        const char* query;
        std::vector<std::string> said;
    };
    const std::vector<std::string> budget{"the budget review starts now", "budget is tight"};
    for (const Case& c : std::vector<Case>{
             {"budget", budget},
             {"\"budget", budget},
             {"budget\"", budget},
             {"budget*", budget},
             {"(budget", budget},
             {"text:budget", {}},  // "text" is a word here like any other
             {"budget-review", {"the budget review starts now"}},
             {"budget review", {"the budget review starts now"}},
             {"review budget", {"the budget review starts now"}},
             {"budget OR forecast", {}},  // no operators: all three words are needed
             {"budget NOT tight", {}},
             {"NEAR", {"Café near the office", "text: forecast-review NEAR the end"}},
             {"NEAR(forecast end)", {"text: forecast-review NEAR the end"}},
             {"-tight", {"budget is tight"}},
             {"^budget", budget},
             {"text : forecast", {"text: forecast-review NEAR the end"}},
             {"said:budget", {}},
         }) {
        std::vector<std::string> found;
        EXPECT_NO_THROW(found = texts(c.query)) << c.query;
        EXPECT_THAT(found, ::testing::UnorderedElementsAreArray(c.said)) << c.query;
    }
}

TEST_F(MeetingSearch, WordsArePrefixesAndAllRequired) {
    EXPECT_THAT(texts("bud"),
                ::testing::UnorderedElementsAre("the budget review starts now", "budget is tight"));
    EXPECT_THAT(texts("bud ti"), ElementsAre("budget is tight"));
    EXPECT_THAT(texts("udget"), ElementsAre());
    EXPECT_THAT(texts("cafe"), ElementsAre("Café near the office"));
    EXPECT_THAT(texts("CAFÉ"), ElementsAre("Café near the office"));
    EXPECT_THAT(texts("quart", Kind::seen), ElementsAre("Quarterly forecast"));
}

TEST_F(MeetingSearch, SaidHitsComeFirstNewestMeetingFirstThenByTime) {
    const auto hits = store().search("budget", std::nullopt, 100);
    EXPECT_EQ(hits,
              (std::vector<SearchHit>{
                  {Kind::said, older, 1000, "budget is tight"},
                  {Kind::said, older, 4000, "the budget review starts now"},
                  {Kind::seen, newer, 9000, "Budget 2025"},
                  {Kind::seen, older, 2500, "Budget 2025"},  // one hit per meeting, at its first showing
              }));
    const auto forecast = store().search("forecast", std::nullopt, 100);
    EXPECT_EQ(forecast,
              (std::vector<SearchHit>{{Kind::said, newer, 500, "text: forecast-review NEAR the end"},
                                      {Kind::seen, newer, 100, "Quarterly forecast"}}));
}

TEST_F(MeetingSearch, TheLimitAppliesToEachKind) {
    const auto hits = store().search("budget", std::nullopt, 1);
    EXPECT_EQ(hits, (std::vector<SearchHit>{{Kind::said, older, 1000, "budget is tight"},
                                            {Kind::seen, newer, 9000, "Budget 2025"}}));
}

TEST_F(MeetingSearch, OneMeetingIgnoresEveryOther) {
    const auto hits = store().search("budget", older, 100);
    ASSERT_EQ(hits.size(), 3u);
    for (const SearchHit& hit : hits) EXPECT_EQ(hit.meeting, older);
    EXPECT_TRUE(store().search("budget", std::string("NO-SUCH-MEETING"), 100).empty());
}

TEST_F(MeetingSearch, AReadOnlyStoreSearchesTheSameIndex) {
    auto reader = openReadOnly();
    EXPECT_EQ(reader->search("budget", std::nullopt, 100), store().search("budget", std::nullopt, 100));
}

}  // namespace
}  // namespace kessa

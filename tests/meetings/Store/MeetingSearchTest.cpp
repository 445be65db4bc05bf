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

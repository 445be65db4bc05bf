#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "KessaCore/Meetings/View/MeetingViewRules.h"

namespace kessa {
namespace {

using Words = std::vector<std::string>;

TEST(MeetingViewRules, WordsFoldAndCutAtEveryNonLetterNonNumber) {
    const std::vector<std::pair<std::string, Words>> cases{
        {"Q3 roadmap — Café, re-plan!", {"q3", "roadmap", "cafe", "re", "plan"}},
        {"Ünïcödé", {"unicode"}},
        {"l'été", {"l", "ete"}},
        {"a1-b2", {"a1", "b2"}},
        {"1,5", {"1", "5"}},
        {"don't", {"don", "t"}},
        {"— , !", {}},
        {"", {}},
        {"Élan élan", {"elan", "elan"}},
        {"Ⅻ½ 😀 x", {"ⅻ½", "x"}},
    };
    for (const auto& [text, words] : cases) EXPECT_EQ(MeetingViewRules::words(text), words) << text;
}

TEST(MeetingViewRules, EveryQueryWordMustBeginSomeWordOfTheLine) {
    struct Case {
        const char* query;
        const char* text;
        bool matches;
    };
    for (const auto& c : std::vector<Case>{
             {"mee plan", "Meeting about the planning", true},
             {"plan mee", "Meeting about the planning", true},
             {"eting", "Meeting about the planning", false},
             {"m", "Meeting", false},
             {"  m  ", "Meeting", false},
             {"me", "Meeting", true},
             {"CAFE", "un café noir", true},
             {"dont", "I don't know", false},
             {"— !", "anything — !", false},
             {"mee zzz", "Meeting", false},
         }) {
        EXPECT_EQ(MeetingViewRules::matches(c.query, c.text), c.matches) << c.query << " / " << c.text;
    }
    EXPECT_FALSE(MeetingViewRules::searching(" \t a \t "));
    EXPECT_TRUE(MeetingViewRules::searching("ab"));
    // A line break is not trimmed away: two characters.
    EXPECT_TRUE(MeetingViewRules::searching("a\n"));
}

TEST(MeetingViewRules, ElapsedIsMinutesThenHoursAndNeverUndefined) {
    const std::vector<std::pair<double, std::string>> cases{
        {0, "0:00"},
        {59.9, "0:59"},
        {61, "1:01"},
        {3599, "59:59"},
        {3600, "1:00:00"},
        {3661, "1:01:01"},
        {360000, "100:00:00"},
        {-5, "0:00"},
        {std::nan(""), "0:00"},
        {-std::numeric_limits<double>::infinity(), "0:00"},
        {std::numeric_limits<double>::infinity(), "2562047788015215:30:07"},
        {1e300, "2562047788015215:30:07"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(MeetingViewRules::elapsed(seconds), text) << seconds;
}

TEST(MeetingViewRules, HitsSortByTimeKeepingTheStoresOrderAtOneMoment) {
    using Kind = SearchHit::Kind;
    std::vector<SearchHit> hits{{Kind::said, "m", 900, "late"},
                                {Kind::said, "m", 300, "said at 300"},
                                {Kind::seen, "m", 300, "seen at 300"},
                                {Kind::seen, "m", 100, "early"}};
    MeetingViewRules::orderHits(hits);
    std::vector<std::string> texts;
    for (const auto& hit : hits) texts.push_back(hit.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"early", "said at 300", "seen at 300", "late"}));
}

TEST(MeetingViewRules, TheFirstNameOfAnIndexWins) {
    EXPECT_EQ(MeetingViewRules::speakerNames({{1, "Host"}, {1, "Guest"}, {2, std::nullopt}}),
              (std::map<std::int64_t, std::string>{{1, "Host"}}));
    EXPECT_TRUE(MeetingViewRules::speakerNames({}).empty());
}

TEST(MeetingViewRules, SpanIsTheDurationBetweenOneAndTenMinutes) {
    EXPECT_EQ(MeetingViewRules::span(30000), 60000);
    EXPECT_EQ(MeetingViewRules::span(300000), 300000);
    EXPECT_EQ(MeetingViewRules::span(7200000), 600000);
}

TEST(MeetingViewRules, TimesFollowTheLocale) {
    const auto at = std::chrono::sys_days(std::chrono::year(2025) / 3 / 1) + std::chrono::hours(14) +
                    std::chrono::minutes(5);
    EXPECT_EQ(MeetingViewRules::shortTime(at, "en_US", "UTC"), "2:05\u202fPM");
    EXPECT_EQ(MeetingViewRules::shortTime(at, "de_DE", "UTC"), "14:05");
    EXPECT_EQ(MeetingViewRules::dateAndTime(at, "en_GB", "UTC"), "1 Mar 2025, 14:05");
}

}  // namespace
}  // namespace kessa

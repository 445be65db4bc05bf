#include <gtest/gtest.h>

#include "KessaCore/Meetings/Timeline/EchoFilter.h"

namespace kessa {
namespace {

using Line = EchoFilter::Line;
constexpr auto you = MeetingChannel::you;
constexpr auto others = MeetingChannel::others;

TEST(EchoFilter, WordsAreLowerCasedRunsOfLettersAndNumbers) {
    EXPECT_EQ(Line(0, you, 0, 0, "Don't STOP, stop!").words, (std::set<std::string>{"don", "t", "stop"}));
    EXPECT_EQ(Line(0, you, 0, 0, "Hello, World").words, Line(0, you, 0, 0, "hello world").words);
    EXPECT_EQ(Line(0, you, 0, 0, "ÉTÉ 2024").words, (std::set<std::string>{"été", "2024"}));
    EXPECT_TRUE(Line(0, you, 0, 0, "?! ...").words.empty());
}

TEST(EchoFilter, TwinsByTimeAndShareOfWords) {
    struct Case {
        const char* name;
        Line a, b;
        bool twins;
    };
    const std::vector<Case> cases{
        {"repeat inside",
         {1, you, 10000, 12000, "thanks everyone for joining today"},
         {2, others, 9500, 12500, "thanks everyone for joining"},
         true},
        {"short line inside a long one",
         {1, you, 10000, 12000, "budget review"},
         {2, others, 10000, 14000, "so the budget review is what we do on friday afternoons"},
         true},
        {"three of five", {1, you, 0, 1000, "a b c d e"}, {2, others, 0, 1000, "a b c x y"}, true},
        {"two of five", {1, you, 0, 1000, "a b c d e"}, {2, others, 0, 1000, "a b x y z"}, false},
        {"inside the slack",
         {1, you, 10000, 12000, "same words"},
         {2, others, 12999, 14000, "same words"},
         true},
        {"at the slack",
         {1, you, 10000, 12000, "same words"},
         {2, others, 13000, 14000, "same words"},
         false},
        {"before, at the slack",
         {1, you, 13000, 14000, "same words"},
         {2, others, 10000, 12000, "same words"},
         false},
        {"no words", {1, you, 0, 1000, "..."}, {2, others, 0, 1000, "..."}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EchoFilter::twins(c.a, c.b), c.twins) << c.name;
        EXPECT_EQ(EchoFilter::twins(c.b, c.a), c.twins) << c.name;
    }
}

TEST(EchoFilter, RefusesYouEchoesAndReportsThemFromOthers) {
    EchoFilter filter(60000);
    EXPECT_EQ(filter.add({1, others, 9500, 12500, "thanks everyone for joining"}),
              (EchoFilter::Result{true, {}}));
    EXPECT_EQ(filter.add({2, you, 10000, 12000, "thanks everyone for joining today"}),
              (EchoFilter::Result{false, {}}));
    // The refused line is not remembered: a later "others" repeat cannot report it.
    EXPECT_EQ(filter.add({3, others, 11000, 12000, "thanks everyone for joining today"}).echoes,
              std::vector<std::int64_t>{});

    EXPECT_TRUE(filter.add({4, you, 20000, 21000, "next item please"}).keep);
    EXPECT_TRUE(filter.add({5, you, 20000, 21000, "next item please"}).keep);  // same channel: both kept
    EXPECT_EQ(filter.add({6, others, 20500, 21500, "next item please"}), (EchoFilter::Result{true, {4, 5}}));
    EXPECT_EQ(filter.add({7, others, 20500, 21500, "next item please"}).echoes, std::vector<std::int64_t>{});
    EXPECT_TRUE(filter
                    .add({
                        8,
                        you,
                        30000,
                        31000,
                        "...",
                    })
                    .keep);
}

TEST(EchoFilter, ForgetsLinesPastItsMemory) {
    // A memory shorter than the time slack shows its edge: a line that ended exactly `memory`
    // before the new start still counts, one millisecond more and it is forgotten.
    for (auto [start, reported] : {std::pair{10500, true}, std::pair{10501, false}}) {
        EchoFilter filter(500);
        filter.add({1, you, 9000, 10000, "are we live"});
        EXPECT_EQ(filter.add({2, others, start, start + 1000, "are we live"}).echoes.empty(), !reported)
            << start;
    }
}

}  // namespace
}  // namespace kessa

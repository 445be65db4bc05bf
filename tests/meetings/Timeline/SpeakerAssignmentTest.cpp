#include <gtest/gtest.h>

#include "KessaCore/Meetings/Timeline/SpeakerAssignment.h"

namespace kessa {
namespace {

using Speakers::Assignment;

TEST(Speakers, NoTalkTimeGivesNoSpeakers) {
    std::vector<OthersLine> lines{{1, 0, 1000}};
    EXPECT_EQ(Speakers::assign(lines, {}, {}, 0.01), Assignment{});
    EXPECT_EQ(Speakers::assign(lines, {{"A", 500, 500}, {"B", 900, 100}}, {}, 0.01), Assignment{});
}

TEST(Speakers, RareVoicesFoldIntoTheNearestMainVoice) {
    // A talks 90 %, B 9.5 %, C 0.5 %: C is no voice of its own.
    std::vector<SpeakerTurn> turns{{"A", 0, 90000}, {"B", 90000, 99500}, {"C", 99500, 100000}};
    std::vector<OthersLine> lines{{10, 0, 1000}, {11, 91000, 92000}, {12, 99600, 99900}};
    Speakers::Centroids centroids{{"A", {1, 0}}, {"B", {0, 1}}, {"C", {0.1f, 0.9f}}};
    Assignment folded = Speakers::assign(lines, turns, centroids, 0.01);
    EXPECT_EQ(folded.count, 2);
    EXPECT_EQ(folded.lines, (std::map<std::int64_t, std::int64_t>{{10, 0}, {11, 1}, {12, 1}}));

    centroids.erase("C");  // without a centroid C's turns are dropped
    Assignment dropped = Speakers::assign(lines, turns, centroids, 0.01);
    EXPECT_EQ(dropped.lines, (std::map<std::int64_t, std::int64_t>{{10, 0}, {11, 1}}));

    // With no minimum share every label is a voice.
    EXPECT_EQ(Speakers::assign(lines, turns, centroids, 0).count, 3);
}

TEST(Speakers, LinesTakeTheVoiceThatOverlapsMost) {
    struct Case {
        const char* name;
        std::vector<SpeakerTurn> turns;
        std::optional<std::int64_t> expectedVoiceOfLine;  // number of the line's speaker
        std::int64_t expectedCount;
    };
    OthersLine line{7, 1000, 2000};
    const std::vector<Case> cases{
        {"touching spans do not overlap", {{"A", 2000, 3000}, {"B", 0, 1000}}, std::nullopt, 0},
        {"most overlap wins", {{"B", 1000, 1500}, {"A", 1500, 1800}, {"A", 1800, 2000}}, 0, 1},
        {"summed turns win", {{"A", 1000, 1300}, {"B", 1300, 1800}, {"A", 1600, 2000}}, 0, 1},
        // Equal overlap: the voice heard first in the whole call, here B.
        {"tie to the earlier voice", {{"A", 1000, 1600}, {"B", 1400, 2000}, {"B", 0, 10}}, 0, 1},
    };
    for (const Case& c : cases) {
        Assignment result = Speakers::assign({line}, c.turns, {}, 0);
        EXPECT_EQ(result.count, c.expectedCount) << c.name;
        if (c.expectedVoiceOfLine) {
            EXPECT_EQ(result.lines.at(7), *c.expectedVoiceOfLine) << c.name;
        } else {
            EXPECT_TRUE(result.lines.empty()) << c.name;
        }
    }
    // Which voice won the tie: B also wins a second line alone, and both share one number.
    Assignment tie =
        Speakers::assign({line, {8, 5000, 6000}},
                         {{"A", 1000, 1600}, {"B", 1400, 2000}, {"B", 0, 10}, {"B", 5000, 6000}}, {}, 0);
    EXPECT_EQ(tie.count, 1);
    EXPECT_EQ(tie.lines.at(7), tie.lines.at(8));
}

TEST(Speakers, NumbersFollowTheTranscript) {
    // Lines are given out of order; the diarizer lists Z last, but Z speaks first.
    std::vector<SpeakerTurn> turns{
        {"X", 5000, 6000}, {"Y", 8000, 9000}, {"W", 20000, 21000}, {"V", 30000, 31000}, {"Z", 0, 1000}};
    std::vector<OthersLine> lines{{3, 8000, 9000}, {2, 5000, 6000}, {1, 0, 1000}};
    Assignment result = Speakers::assign(lines, turns, {}, 0);
    EXPECT_EQ(result.count, 3);
    EXPECT_EQ(result.lines, (std::map<std::int64_t, std::int64_t>{{1, 0}, {2, 1}, {3, 2}}));
}

TEST(Speakers, Cosine) {
    EXPECT_EQ(Speakers::cosine({1, 2}, {1, 2, 3}), -1);
    EXPECT_EQ(Speakers::cosine({}, {}), -1);
    EXPECT_EQ(Speakers::cosine({0, 0}, {1, 1}), -1);
    EXPECT_EQ(Speakers::cosine({1, 0}, {0, 1}), 0);
    EXPECT_FLOAT_EQ(Speakers::cosine({1, 2}, {2, 4}), 1);
}

}  // namespace
}  // namespace kessa

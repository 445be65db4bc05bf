#include <gtest/gtest.h>

#include "KessaCore/Meetings/Timeline/ChannelClock.h"

namespace kessa {
namespace {

using Mark = ChannelClock::Mark;
using Gap = ChannelClock::Gap;

ChannelClock clock16k() {
    return ChannelClock(16000, 0.25);
}

TEST(ChannelClock, NominalRateWithoutAnchorsAndFromTheFirst) {
    ChannelClock clock = clock16k();
    EXPECT_DOUBLE_EQ(clock.time(32000), 2.0);
    clock.buffer(0, 0.5);
    EXPECT_EQ(clock.marks(), (std::vector<Mark>{{0, 0.5}}));
    EXPECT_DOUBLE_EQ(clock.time(16000), 1.5);

    ChannelClock late = clock16k();
    late.buffer(16000, 3.0);
    EXPECT_DOUBLE_EQ(late.time(0), 2.0);
}

TEST(ChannelClock, OnScheduleBuffersKeepOneMarkAndAnAnchorASecond) {
    ChannelClock clock = clock16k();
    for (int n = 0; n <= 30; ++n) clock.buffer(n * 1600, 0.5 + n * 0.1);
    EXPECT_EQ(clock.marks().size(), 1u);
    EXPECT_TRUE(clock.gaps().empty());
    // Anchors every second or so: positions between them follow the nominal rate.
    EXPECT_NEAR(clock.time(25 * 1600), 3.0, 1e-9);
    EXPECT_NEAR(clock.time(40 * 1600), 4.5, 1e-9);
}

TEST(ChannelClock, LateBufferAddsAGapAnAnchorAndAMark) {
    ChannelClock clock = clock16k();
    clock.buffer(0, 0.0);
    clock.buffer(16000, 1.0);
    clock.buffer(32000, 2.3);  // predicted at 2.0
    ASSERT_EQ(clock.gaps().size(), 1u);
    EXPECT_DOUBLE_EQ(clock.gaps()[0].start, 2.0);
    EXPECT_DOUBLE_EQ(clock.gaps()[0].end, 2.3);
    EXPECT_EQ(clock.marks(), (std::vector<Mark>{{0, 0.0}, {32000, 2.3}}));
    // Before the late anchor: nominal from the previous one, the skipped time not spread.
    EXPECT_DOUBLE_EQ(clock.time(24000), 1.5);
    EXPECT_DOUBLE_EQ(clock.time(40000), 2.8);
}

TEST(ChannelClock, SmallLatenessAndEarlinessAreDrift) {
    ChannelClock clock = clock16k();
    clock.buffer(0, 0.0);
    clock.buffer(16000, 1.2);  // 0.2 s late: a mark, an anchor, no gap
    EXPECT_TRUE(clock.gaps().empty());
    EXPECT_EQ(clock.marks().size(), 2u);
    EXPECT_DOUBLE_EQ(clock.time(8000), 0.6);  // interpolated between the anchors

    clock.buffer(32000, 1.7);  // 0.5 s early: a mark, never a gap
    EXPECT_TRUE(clock.gaps().empty());
    EXPECT_EQ(clock.marks().size(), 3u);
}

TEST(ChannelClock, TolerancesAreStrict) {
    // Binary-exact values so that the deviations equal the tolerances exactly.
    ChannelClock clock(16, 0.25);
    clock.buffer(0, 0.0);
    clock.buffer(16, 1.25);  // lateness exactly the tolerance
    EXPECT_TRUE(clock.gaps().empty());

    ChannelClock marks(1, 1.0);
    marks.buffer(0, -1.0);
    marks.buffer(1, ChannelClock::kMarkToleranceSeconds);  // predicted at exactly 0
    EXPECT_EQ(marks.marks().size(), 1u);
    marks.buffer(2, 1.0 + ChannelClock::kMarkToleranceSeconds + 0.001);
    EXPECT_EQ(marks.marks().size(), 2u);
}

TEST(ChannelClock, TimeFromMarksAlone) {
    EXPECT_EQ(ChannelClock::time(1.23456, {}, 16000), 1.23456);
    std::vector<Mark> marks{{0, 2.0}, {160000, 12.5}};
    EXPECT_DOUBLE_EQ(ChannelClock::time(5.0, marks, 16000), 7.0);
    EXPECT_DOUBLE_EQ(ChannelClock::time(11.0, marks, 16000), 13.5);
    EXPECT_EQ(ChannelClock::time(0.00001, marks, 16000), 2.0);
    EXPECT_DOUBLE_EQ(ChannelClock::time(0.5, {{16000, 3.0}}, 16000), 2.5);
}

TEST(ChannelClock, MarksJSONRoundTripsAndRejectsBadForms) {
    std::vector<Mark> marks{{0, 0.5}, {9007199254740993, 12.25}};
    std::string json = ChannelClock::encodeMarks(marks);
    EXPECT_EQ(json, R"([{"sample":0,"time":0.5},{"sample":9007199254740993,"time":12.25}])");
    EXPECT_EQ(ChannelClock::decodeMarks(json), marks);
    const std::vector<Mark> largest{{4611686018427387904, 0.0}};
    EXPECT_EQ(ChannelClock::decodeMarks(R"([{"sample":4611686018427387904,"time":0}])"), largest);
    // Far positions of a largest mark stay finite, with no overflow on the way.
    EXPECT_LT(ChannelClock::time(-1e30, largest, 48000), 0);
    EXPECT_GT(ChannelClock::time(1e30, {{0, 0.0}}, 48000), 1e13);
    EXPECT_EQ(ChannelClock::decodeMarks(R"([{"time":1,"sample":2,"extra":true}])"),
              (std::vector<Mark>{{2, 1.0}}));
    for (const char* bad :
         {"", "{}", "[1]", R"([{"sample":1}])", R"([{"sample":"1","time":1}])",
          R"([{"sample":1.5,"time":1}])", "[{",
          // positions whose mapping cannot be computed in range
          R"([{"sample":-9223372036854775808,"time":0}])", R"([{"sample":-1,"time":0}])",
          R"([{"sample":4611686018427387905,"time":0}])", R"([{"sample":18446744073709551615,"time":0}])"})
        EXPECT_EQ(ChannelClock::decodeMarks(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace kessa

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "KessaCore/Meetings/Store/LineEvent.h"
#include "KessaCore/Meetings/Store/MeetingRows.h"

namespace kessa {
namespace {

TEST(MeetingTimeline, FrameAtIsTheLatestStartingFrameCoveringTheMoment) {
    const FrameRow a{1, 1000, 5000, 10, 10};
    const FrameRow b{2, 4000, 9000, 10, 10};
    const FrameRow opened{3, 9000, 9000, 10, 10};  // not yet extended: covers no moment
    const MeetingTimeline timeline{9000, {a, b, opened}, {}, {}};
    struct Case {
        std::int64_t ms;
        std::optional<FrameRow> expected;
    };
    for (const Case& c : std::vector<Case>{{999, std::nullopt},
                                           {1000, a},
                                           {3999, a},
                                           {4000, b},  // overlap: the later one
                                           {4999, b},
                                           {8999, b},
                                           {9000, std::nullopt},
                                           {20000, std::nullopt}}) {
        EXPECT_EQ(timeline.frame(c.ms), c.expected) << c.ms;
    }
    EXPECT_EQ(MeetingTimeline{}.frame(0), std::nullopt);
}

TEST(MeetingTimeline, WhileLiveTheNewestFrameShowsUntilAGapThatBeginsAfterIt) {
    const FrameRow a{1, 1000, 5000, 10, 10};
    const FrameRow newest{2, 6000, 6000, 10, 10};  // just opened, not yet extended
    const GapRow before{5000, 6000, GapReason::minimized};
    struct Case {
        std::int64_t ms;
        std::vector<GapRow> gaps;
        std::optional<FrameRow> expected;
    };
    for (const Case& c : std::vector<Case>{{999, {before}, std::nullopt},
                                           {3000, {before}, a},
                                           {5500, {before}, std::nullopt},  // before the newest begins
                                           {6000, {before}, newest},
                                           {40000, {before}, newest},  // the live end, far past the stored one
                                           {7999, {before, {8000, 9000, GapReason::notFound}}, newest},
                                           {8000, {before, {8000, 9000, GapReason::notFound}}, std::nullopt},
                                           {9500, {before, {8000, 9000, GapReason::notFound}}, std::nullopt}}) {
        const MeetingTimeline timeline{6000, {a, newest}, {}, c.gaps};
        EXPECT_EQ(timeline.liveFrame(c.ms), c.expected) << c.ms;
    }
    EXPECT_EQ(MeetingTimeline{}.liveFrame(0), std::nullopt);
}

TEST(MeetingKinds, StoredTextsMapExactly) {
    EXPECT_EQ(kGapReasonTexts.text(GapReason::notFound), "not-found");
    EXPECT_EQ(kGapReasonTexts.text(GapReason::otherTab), "other-tab");
    EXPECT_EQ(kGapReasonTexts.text(GapReason::screenOff), "screen-off");
    EXPECT_EQ(kGapReasonTexts.parse("notFound"), std::nullopt);
    for (GapReason reason : kGapReasonTexts.allCases()) {
        EXPECT_EQ(kGapReasonTexts.parse(kGapReasonTexts.text(reason)), reason);
    }
    for (MeetingState state : kMeetingStateTexts.allCases()) {
        EXPECT_EQ(kMeetingStateTexts.parse(kMeetingStateTexts.text(state)), state);
    }
    EXPECT_EQ(kMeetingChannelTexts.parse("You"), std::nullopt);
    EXPECT_EQ(kSearchHitKindTexts.text(SearchHit::Kind::said), "said");
}

TEST(MeetingRows, BoxAndKindsHaveTheirCodedForms) {
    const LineBox box{0.25, 0.5, 0.125, 0.0625};
    const nlohmann::json coded = box;
    EXPECT_EQ(coded, nlohmann::json::parse(R"({"x":0.25,"y":0.5,"width":0.125,"height":0.0625})"));
    EXPECT_EQ(coded.get<LineBox>(), box);
    EXPECT_EQ(nlohmann::json(GapReason::otherTab), "other-tab");
    EXPECT_EQ(nlohmann::json(MeetingState::processing), "processing");
    EXPECT_EQ(nlohmann::json(MeetingChannel::you), "you");
    for (GapReason reason : kGapReasonTexts.allCases())
        EXPECT_EQ(nlohmann::json(reason).get<GapReason>(), reason);
    for (MeetingState state : kMeetingStateTexts.allCases())
        EXPECT_EQ(nlohmann::json(state).get<MeetingState>(), state);
    for (MeetingChannel channel : kMeetingChannelTexts.allCases())
        EXPECT_EQ(nlohmann::json(channel).get<MeetingChannel>(), channel);

    for (const char* text :
         {R"({"x":0,"y":0,"width":1})", R"({"x":0,"y":0,"width":1,"height":"1"})", "[0,0,1,1]"})
        EXPECT_THROW(nlohmann::json::parse(text).get<LineBox>(), nlohmann::json::type_error) << text;
    EXPECT_THROW(nlohmann::json("notFound").get<GapReason>(), nlohmann::json::type_error);
    EXPECT_THROW(nlohmann::json("You").get<MeetingChannel>(), nlohmann::json::type_error);
    EXPECT_THROW(nlohmann::json(2).get<MeetingState>(), nlohmann::json::type_error);
}

TEST(MeetingRows, EqualityCountsAbsentAgainstPresent) {
    const SpeechRow unassigned{7, MeetingChannel::others, std::nullopt, 0, 10, "hi"};
    SpeechRow assigned = unassigned;
    assigned.speaker = 0;
    EXPECT_NE(unassigned, assigned);
    EXPECT_EQ(LineEvent::ended(3, 100), LineEvent::ended(3, 100));
    EXPECT_NE(LineEvent::ended(3, 100), LineEvent::moved(3, {}));
    EXPECT_EQ(LineEvent::grew(5, "a", "k", {}).span(), 5);
}

}  // namespace
}  // namespace kessa

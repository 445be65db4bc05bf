#include <gtest/gtest.h>

#include "KessaCore/Meetings/Timeline/MeetingSession.h"
#include "meetings/MeetingStoreFixture.h"

namespace kessa {
namespace {

const TileGrid kGrid{400, 400, 40};  // 10 by 10 tiles

LineBox box(double x, double y) {
    return {x, y, 0.3, 0.02};
}
ReadLine line(std::string text, LineBox where) {
    return {std::move(text), where, 0.9f};
}

class MeetingSessionTest : public test::MeetingStoreFixture {
  protected:
    MeetingSession& session() {
        if (!made)
            made =
                std::make_unique<MeetingSession>(store(), "us.zoom.xos", std::nullopt, at(2025, 3, 1), 10000);
        return *made;
    }
    MeetingTimeline timeline() { return store().timeline(session().meeting()); }
    std::int64_t count(const std::string& table) { return number("SELECT count(*) FROM " + table); }
    // A frame let through by the gate, then read.
    MeetingSession::Reading read(const std::vector<ReadLine>& lines, std::int64_t ms) {
        EXPECT_TRUE(session().frame(std::nullopt, ms));
        return session().reading(lines, kGrid, ms);
    }

    std::unique_ptr<MeetingSession> made;
};

TEST_F(MeetingSessionTest, CreatesTheMeetingRecording) {
    std::vector<MeetingRow> meetings = store().meetings();
    ASSERT_EQ(meetings.size(), 0u);
    session();
    meetings = store().meetings();
    ASSERT_EQ(meetings.size(), 1u);
    EXPECT_EQ(meetings[0].id, session().meeting());
    EXPECT_EQ(meetings[0].state, MeetingState::recording);
    EXPECT_EQ(meetings[0].app, "us.zoom.xos");
}

TEST_F(MeetingSessionTest, FirstReadingOpensAFrameEvenWithoutLines) {
    auto first = read({line("9:41", box(0.1, 0.1)), line("Participants", box(0.1, 0.2))}, 2000);
    EXPECT_EQ(first.change, FrameChange::newFrame);
    std::vector<FrameRow> frames = timeline().frames;
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], (FrameRow{frames[0].id, 2000, 2000, 400, 400}));
    EXPECT_EQ(first.picture, store().picture(frames[0].id, session().meeting()));
    EXPECT_EQ(count("line_span"), 0);  // a clock and an interface label are not lines
}

TEST_F(MeetingSessionTest, GrowingLineKeepsItsFrameAndSameKeepsEverything) {
    auto first = read({line("Agenda: budg", box(0.1, 0.1))}, 2000);
    auto grown = read({line("Agenda: budget", box(0.1, 0.1))}, 4000);
    EXPECT_EQ(grown.change, FrameChange::grew);
    EXPECT_EQ(grown.picture, first.picture);  // the fuller picture replaces the frame's own
    EXPECT_EQ(timeline().frames.size(), 1u);
    EXPECT_EQ(text("SELECT text FROM screen_line JOIN line_span ON line_id = id"), "Agenda: budget");
    EXPECT_EQ(count("screen_line"), 1);  // the shorter line went with its only span

    // Same keys: no picture, but the tracker's move is written.
    auto moved = read({line("Agenda: budget", box(0.1, 0.3))}, 6000);
    EXPECT_EQ(moved.change, FrameChange::same);
    EXPECT_EQ(moved.picture, std::nullopt);
    EXPECT_EQ(number("SELECT count(*) FROM line_span WHERE y = 0.3"), 1);
}

TEST_F(MeetingSessionTest, NewLineEndsTheFrameAndOpensAnother) {
    read({line("Agenda", box(0.1, 0.1))}, 2000);
    auto next = read({line("Agenda", box(0.1, 0.1)), line("Action items", box(0.1, 0.2))}, 5000);
    EXPECT_EQ(next.change, FrameChange::newFrame);
    std::vector<FrameRow> frames = timeline().frames;
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].endMs, 5000);
    EXPECT_EQ(frames[1].startMs, 5000);
    EXPECT_EQ(frames[1].endMs, 5000);
    EXPECT_EQ(next.picture, store().picture(frames[1].id, session().meeting()));
}

TEST_F(MeetingSessionTest, LinesInMovingTilesDoNotDecideTheFrame) {
    read({}, 0);
    // Tiles 0 to 9 (the top row) keep changing: they become moving.
    TileSet top{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    session().frame(top, 2000);
    EXPECT_FALSE(session().frame(top, 4000));
    ASSERT_TRUE(session().frame(top, 12000));  // the forced reading
    auto ticker = session().reading({line("Breaking: markets up", {0.0, 0.0, 1.0, 0.05})}, kGrid, 12000);
    EXPECT_EQ(ticker.change, FrameChange::same);
    EXPECT_EQ(timeline().frames.size(), 1u);
    EXPECT_EQ(count("line_span"), 1);  // the line is still tracked
}

TEST_F(MeetingSessionTest, WindowLossWritesOneGapAndIgnoresStaleReadings) {
    read({line("Agenda", box(0.1, 0.1))}, 2000);
    session().frame(TileSet{}, 4000);
    session().windowGone(GapReason::minimized, 50000);
    session().windowGone(GapReason::notFound, 52000);  // already gone: nothing
    // Readings while gone change nothing.
    EXPECT_EQ(session().reading({line("Hidden", box(0.1, 0.5))}, kGrid, 51000).change, FrameChange::same);

    std::vector<FrameRow> frames = timeline().frames;
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].endMs, 50000);
    EXPECT_EQ(number("SELECT end_ms FROM line_span"), 50000);

    // The gate was replaced: an unchanged frame is read, and it closes the gap.
    EXPECT_TRUE(session().frame(TileSet{}, 58000));
    EXPECT_EQ(timeline().gaps, (std::vector<GapRow>{{50000, 58000, GapReason::minimized}}));
    auto stale = session().reading({line("Stale", box(0.1, 0.5))}, kGrid, 50000);
    EXPECT_EQ(stale.change, FrameChange::same);
    EXPECT_EQ(stale.picture, std::nullopt);
    EXPECT_EQ(count("frame"), 1);
    EXPECT_EQ(count("line_span"), 1);

    auto back = session().reading({line("Agenda", box(0.1, 0.1))}, kGrid, 58000);
    EXPECT_EQ(back.change, FrameChange::newFrame);
    EXPECT_EQ(count("line_span"), 2);  // a new span: the old one ended with the loss
}

TEST_F(MeetingSessionTest, FailedGapWriteKeepsTheGapOpenForTheNextFrame) {
    read({line("Agenda", box(0.1, 0.1))}, 2000);
    session().windowGone(GapReason::screenOff, 10000);
    store().database().run("ALTER TABLE gap RENAME TO gap_away");
    EXPECT_THROW(session().frame(TileSet{}, 12000), MeetingStore::Failure);
    store().database().run("ALTER TABLE gap_away RENAME TO gap");
    EXPECT_TRUE(session().frame(TileSet{}, 14000));
    EXPECT_EQ(timeline().gaps, (std::vector<GapRow>{{10000, 14000, GapReason::screenOff}}));
}

TEST_F(MeetingSessionTest, FinishWhileGoneWritesTheGapAndTheDuration) {
    read({line("Agenda", box(0.1, 0.1))}, 2000);
    session().windowGone(GapReason::otherTab, 30000);
    session().finish(45000);
    EXPECT_EQ(timeline().gaps, (std::vector<GapRow>{{30000, 45000, GapReason::otherTab}}));
    std::vector<MeetingRow> meetings = store().meetings();
    EXPECT_EQ(meetings[0].state, MeetingState::processing);
    EXPECT_EQ(meetings[0].durationMs, 45000);
}

TEST_F(MeetingSessionTest, FinishEndsOpenRows) {
    read({line("Agenda", box(0.1, 0.1))}, 2000);
    session().finish(7000);
    EXPECT_EQ(timeline().frames[0].endMs, 7000);
    EXPECT_EQ(number("SELECT end_ms FROM line_span"), 7000);
    EXPECT_TRUE(timeline().gaps.empty());
}

TEST_F(MeetingSessionTest, EndTimesAreWrittenInBatches) {
    read({line("Agenda", box(0.1, 0.1))}, 0);
    auto frameEnd = [&] { return timeline().frames[0].endMs; };
    for (std::int64_t ms = 2000; ms <= 9998; ms += 2000 - (ms == 8000 ? 2 : 0)) {
        EXPECT_FALSE(session().frame(TileSet{}, ms));
        EXPECT_EQ(frameEnd(), 0) << ms;
    }
    EXPECT_FALSE(session().frame(TileSet{}, 10000));
    EXPECT_EQ(frameEnd(), 10000);
    EXPECT_EQ(number("SELECT end_ms FROM line_span"), 10000);
    EXPECT_FALSE(session().frame(TileSet{}, 19999));
    EXPECT_EQ(frameEnd(), 10000);
    EXPECT_FALSE(session().frame(TileSet{}, 20000));
    EXPECT_EQ(frameEnd(), 20000);
}

TEST_F(MeetingSessionTest, EchoesOfTheCallAreRefusedOrRemoved) {
    auto others =
        session().speech(MeetingChannel::others, std::nullopt, 9500, 12500, "thanks everyone for joining");
    ASSERT_TRUE(others.row);
    auto echo = session().speech(MeetingChannel::you, std::nullopt, 10000, 12000,
                                 "thanks everyone for joining today");
    EXPECT_EQ(echo.row, std::nullopt);
    EXPECT_TRUE(echo.removed.empty());
    EXPECT_EQ(count("speech_segment"), 1);
    // The refused line left no trace: a later repeat from the call reports nothing.
    EXPECT_TRUE(session()
                    .speech(MeetingChannel::others, 0, 11000, 12000, "thanks everyone for joining today")
                    .removed.empty());

    // The microphone's transcript of an echo can finish first: the call's line removes it later.
    auto first = session().speech(MeetingChannel::you, std::nullopt, 30000, 32000, "the budget is approved");
    auto second = session().speech(MeetingChannel::you, std::nullopt, 30500, 32500, "budget is approved");
    auto original =
        session().speech(MeetingChannel::others, std::nullopt, 30000, 33000, "the budget is approved");
    ASSERT_TRUE(first.row && second.row && original.row);
    EXPECT_EQ(original.removed, (std::vector<std::int64_t>{*first.row, *second.row}));
    std::vector<SpeechRow> speech = timeline().speech;
    ASSERT_EQ(speech.size(), 3u);
    for (const SpeechRow& row : speech) EXPECT_EQ(row.channel, MeetingChannel::others);
}

TEST(MeetingSessionCreation, FailsWithTheStoresError) {
    test::TempFolder temp;
    auto store = std::make_unique<MeetingStore>(KessaHome(temp.path()), false, true);
    store->database().run("DROP TABLE meeting", {});
    EXPECT_THROW(MeetingSession(*store, "us.zoom.xos", std::nullopt, {}, 10000), MeetingStore::Failure);
}

}  // namespace
}  // namespace kessa

#include <gtest/gtest.h>

#include <random>

#include "meetings/MeetingStoreFixture.h"

namespace kessa {
namespace {

using MeetingReads = test::MeetingStoreFixture;

TEST_F(MeetingReads, MeetingsAreNewestFirstAndReadLeniently) {
    const std::string older = meeting(at(2024, 12, 31)), newer = meeting(at(2025, 6, 1));
    store().database().run(
        "INSERT INTO meeting (id, app, started_at, state) VALUES ('odd', 'x', 'yesterday', 'paused')");
    const auto rows = store().meetings();
    ASSERT_EQ(rows.size(), 3u);
    // Unreadable starts still sort by their text: "yesterday" after every digit.
    EXPECT_EQ(rows[0].id, "odd");
    EXPECT_EQ(rows[0].state, MeetingState::failed);
    EXPECT_EQ(rows[0].startedAt, MeetingRow::distantPast());
    EXPECT_EQ(rows[1], (MeetingRow{newer, std::nullopt, "us.zoom.xos", at(2025, 6, 1), std::nullopt,
                                   MeetingState::recording}));
    EXPECT_EQ(rows[2].id, older);
}

TEST_F(MeetingReads, DatesAreWholeSecondUtcText) {
    const auto date = at(2025, 2, 28) + std::chrono::hours(23) + std::chrono::minutes(59) +
                      std::chrono::seconds(58) + std::chrono::milliseconds(900);
    EXPECT_EQ(MeetingStore::formatDate(date), "2025-02-28T23:59:58Z");
    EXPECT_EQ(MeetingStore::parseDate("2025-02-28T23:59:58Z"),
              std::chrono::floor<std::chrono::seconds>(date));
    for (const char* bad : {"", "2025-02-29T00:00:00Z", "2025-02-28 23:59:58Z", "2025-02-28T24:00:00Z",
                            "2025-02-28T23:59:58", "2025-02-28T23:59:58.5Z"}) {
        EXPECT_EQ(MeetingStore::parseDate(bad), std::nullopt) << bad;
    }
}

TEST_F(MeetingReads, TimelineDurationIsStoredElseTheFurthestRow) {
    const std::string id = meeting();
    EXPECT_EQ(store().timeline(id), MeetingTimeline{});
    EXPECT_EQ(store().timeline("NO-SUCH-MEETING"), MeetingTimeline{});

    const auto frame = store().openFrame(1000, 640, 480, id);
    store().extend({}, frame, 9000);
    const auto said = store().addSpeech(MeetingChannel::others, std::nullopt, 11000, 12000, "late words", id);
    store().addGap(GapReason::minimized, 2000, 4000, id);
    store().database().run("INSERT INTO gap VALUES (?, 500, 600, 'wandered')", {id});
    SpanTable spans;
    store().apply({LineEvent::opened(0, "Far span", "far span", 90000, {})}, frame, id, spans);
    store().extend({spans.at(0)}, std::nullopt, 99000);

    const MeetingTimeline live = store().timeline(id);
    EXPECT_EQ(live.durationMs, 12000) << "line spans do not count";
    EXPECT_EQ(live.frames, (std::vector<FrameRow>{{frame, 1000, 9000, 640, 480}}));
    EXPECT_EQ(
        live.speech,
        (std::vector<SpeechRow>{{said, MeetingChannel::others, std::nullopt, 11000, 12000, "late words"}}));
    EXPECT_EQ(live.gaps,
              (std::vector<GapRow>{{500, 600, GapReason::notFound}, {2000, 4000, GapReason::minimized}}));

    store().setState(MeetingState::processing, id, 5000);
    EXPECT_EQ(store().timeline(id).durationMs, 5000);
}

TEST_F(MeetingReads, LinesAndFramesShowFromTheirStartUntilBeforeTheirEnd) {
    const std::string id = meeting();
    const auto first = store().openFrame(0, 10, 10, id);
    const auto second = store().openFrame(4000, 10, 10, id);
    store().extend({}, first, 6000);
    store().extend({}, second, 8000);
    SpanTable spans;
    const LineBox top{0.5, 0.1, 0.2, 0.05}, topLeft{0.1, 0.1, 0.2, 0.05}, bottom{0.1, 0.8, 0.2, 0.05};
    store().apply({LineEvent::opened(0, "Bottom", "bottom", 1000, bottom),
                   LineEvent::opened(1, "Top right", "top right", 1000, top),
                   LineEvent::opened(2, "Top left", "top left", 1000, topLeft),
                   LineEvent::opened(3, "Never shown", "never", 1000, {})},
                  first, id, spans);
    store().extend({spans.at(0), spans.at(1), spans.at(2)}, std::nullopt, 5000);

    EXPECT_TRUE(store().seenLines(999, id).empty());
    EXPECT_EQ(store().seenLines(1000, id),
              (std::vector<SeenLine>{{"Top left", topLeft}, {"Top right", top}, {"Bottom", bottom}}));
    EXPECT_EQ(store().lines(4999, id), (std::vector<std::string>{"Top left", "Top right", "Bottom"}));
    EXPECT_TRUE(store().lines(5000, id).empty());
    EXPECT_TRUE(store().lines(1000, "OTHER").empty());

    EXPECT_EQ(store().frame(0, id)->id, first);
    EXPECT_EQ(store().frame(4000, id)->id, second) << "overlap: the later start";
    EXPECT_EQ(store().frame(7999, id)->id, second);
    EXPECT_EQ(store().frame(8000, id), std::nullopt);
}

TEST_F(MeetingReads, LinesAtAMomentAreEverySpanCoveringIt) {
    // Spans of every length, from empty to longer than a day, many starting or ending on the edge of a
    // power-of-two block of milliseconds; each moment's lines are compared with a plain scan of all spans.
    const std::string id = meeting();
    const auto frame = store().openFrame(0, 10, 10, id);
    std::mt19937_64 generator(26);
    const std::int64_t lengths[] = {0,          1,      2,       999,     16383,   16384,
                                    16385,      131072, 1 << 20, 1 << 23, 1 << 26, std::int64_t(1) << 27,
                                    100'000'000};
    std::uniform_int_distribution<std::int64_t> start(0, 12'000'000), pickLength(0, std::size(lengths) - 1),
        jitter(-2, 2), spread(0, 40000);
    std::vector<LineEvent> opened;
    std::vector<std::int64_t> ends;
    for (std::int64_t span = 0; span < 400; ++span) {
        std::int64_t from = start(generator);
        if (span % 3 == 0) from = std::max<std::int64_t>(0, (from >> 14 << 14) + jitter(generator));
        const std::int64_t length =
            span % 2 ? lengths[pickLength(generator)] + jitter(generator) : spread(generator);
        const std::string line = "line " + std::to_string(span);
        opened.push_back(LineEvent::opened(span, line, line, from, {0.0, double(span) / 400, 0.1, 0.001}));
        ends.push_back(from + std::max<std::int64_t>(0, length));
    }
    SpanTable spans;
    store().apply(opened, frame, id, spans);
    for (std::int64_t span = 0; span < 400; ++span)
        store().extend({spans.at(span)}, std::nullopt, ends[size_t(span)]);

    auto scanned = [&](std::int64_t at) {
        return store().database().query(
            "SELECT l.text FROM line_span s JOIN screen_line l ON l.id = s.line_id WHERE s.meeting_id = ? "
            "AND "
            "s.start_ms <= ? AND s.end_ms > ? ORDER BY s.y",
            {id, at, at}, [](const MeetingDatabase::Row& row) { return row.text(0); });
    };
    std::vector<std::int64_t> moments = {0, 1, 16383, 16384, 131071, 131072, 1 << 26, 200'000'000};
    std::uniform_int_distribution<std::int64_t> moment(0, 120'000'000);
    for (int i = 0; i < 300; ++i) moments.push_back(i % 2 ? moment(generator) : ends[size_t(i)] - 1 + i % 3);
    size_t shown = 0;
    for (std::int64_t at : moments) {
        const auto expected = scanned(at);
        shown += expected.size();
        EXPECT_EQ(store().lines(at, id), expected) << at;
    }
    EXPECT_GT(shown, moments.size());  // the moments do meet lines
}

TEST_F(MeetingReads, SpeechNearAMomentReachesTwentySecondsBackForLongUtterances) {
    const std::string id = meeting();
    struct Line {
        std::int64_t start, end;
        bool near;
    };
    // Window 55000..65000 for a moment of 60000 and a half-width of 5000.
    const std::vector<Line> lines{{30000, 60000, false},  // starts too early, whatever its end
                                  {35000, 55000, false},  // ends as the window opens
                                  {35000, 55001, true},  {50000, 70000, true},
                                  {65000, 66000, true},  {65001, 66000, false}};
    std::vector<std::int64_t> expected;
    for (const Line& line : lines) {
        const auto row =
            store().addSpeech(MeetingChannel::you, std::nullopt, line.start, line.end, "words", id);
        if (line.near) expected.push_back(row);
    }
    std::vector<std::int64_t> found;
    for (const SpeechRow& row : store().speech(60000, 5000, id)) found.push_back(row.id);
    EXPECT_EQ(found, expected);
}

}  // namespace
}  // namespace kessa

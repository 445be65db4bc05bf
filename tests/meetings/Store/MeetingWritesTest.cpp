#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "meetings/MeetingStoreFixture.h"

namespace kessa {
namespace {
namespace fs = std::filesystem;
using ::testing::HasSubstr;
using Row = MeetingDatabase::Row;

class MeetingWrites : public test::MeetingStoreFixture {
  protected:
    struct Span {
        std::int64_t line;
        std::int64_t frame;
        std::int64_t start;
        std::int64_t end;
        LineBox box;
        bool operator==(const Span&) const = default;
    };
    Span span(std::int64_t row) {
        const auto spans = store().database().query(
            "SELECT line_id, frame_id, start_ms, end_ms, x, y, w, h FROM line_span WHERE rowid = ?", {row},
            [](const Row& r) {
                return Span{r.int64(0), r.int64(1), r.int64(2), r.int64(3),
                            LineBox{r.real(4), r.real(5), r.real(6), r.real(7)}};
            });
        EXPECT_EQ(spans.size(), 1u) << "span row " << row;
        return spans.empty() ? Span{} : spans.front();
    }
    std::int64_t lineID(const std::string& key) {
        return number("SELECT id FROM screen_line WHERE key = ?", {key});
    }
    std::int64_t count(const std::string& table) { return number("SELECT COUNT(*) FROM " + table); }
};

TEST_F(MeetingWrites, CreateMeetingStoresARecordingRowAndItsFolders) {
    const std::string id =
        store().createMeeting("us.zoom.xos", std::nullopt, at(2025, 3, 1) + std::chrono::seconds(3723));
    EXPECT_TRUE(MeetingStore::isMeetingID(id)) << id;
    EXPECT_EQ(number("SELECT title IS NULL AND duration_ms IS NULL FROM meeting WHERE id = ?", {id}), 1);
    EXPECT_EQ(text("SELECT state FROM meeting WHERE id = ?", {id}), "recording");
    EXPECT_EQ(text("SELECT started_at FROM meeting WHERE id = ?", {id}), "2025-03-01T01:02:03Z");
    EXPECT_EQ(test::fileMode(temp / "Meetings" / id / "frames"), 0700u);
    EXPECT_EQ(test::fileMode(temp / "Meetings" / id / "audio"), 0700u);
    EXPECT_EQ(store().picture(42, id), temp / "Meetings" / id / "frames" / "42.heic");
    EXPECT_FALSE(fs::exists(store().picture(42, id)));
    EXPECT_NE(meeting(), id);
}

TEST_F(MeetingWrites, MeetingFoldersAreMadeOnlyForCanonicalIds) {
    for (const std::string bad :
         {"", ".", "..", "../x", "abcdefab-0000-4000-8000-000000000000",
          "ABCDEFAB-0000-4000-8000-00000000000G", "ABCDEFAB00000-4000-8000-000000000000"}) {
        EXPECT_THROW(store().folder(bad), Error) << bad;
    }
    EXPECT_FALSE(fs::exists(temp / "frames"));
    EXPECT_FALSE(fs::exists(temp / "Meetings" / "frames"));
}

TEST_F(MeetingWrites, StateKeepsTheStoredDurationUnlessGivenOne) {
    const std::string id = meeting();
    store().setState(MeetingState::processing, id, 0);
    EXPECT_EQ(store().meetings().front().durationMs, 0);
    store().setState(MeetingState::done, id, 61000);
    store().setState(MeetingState::done, id);
    EXPECT_EQ(store().meetings().front().durationMs, 61000);
    EXPECT_EQ(store().meetings().front().state, MeetingState::done);
}

TEST_F(MeetingWrites, FramesOpenAtAMomentAndExtendTogetherWithSpans) {
    const std::string id = meeting();
    const std::int64_t frame = store().openFrame(5000, 1280, 720, id);
    SpanTable spans;
    store().apply({LineEvent::opened(0, "Agenda", "agenda", 5000, {0.1, 0.2, 0.3, 0.04})}, frame, id, spans);
    EXPECT_EQ(store().timeline(id).frames, (std::vector<FrameRow>{{frame, 5000, 5000, 1280, 720}}));
    store().extend({spans.at(0)}, frame, 7000);
    EXPECT_EQ(store().timeline(id).frames, (std::vector<FrameRow>{{frame, 5000, 7000, 1280, 720}}));
    EXPECT_EQ(span(spans.at(0)).end, 7000);
    store().extend({}, std::nullopt, 9000);  // nothing to extend still runs cleanly
    EXPECT_EQ(span(spans.at(0)).end, 7000);
}

TEST_F(MeetingWrites, ApplyFollowsALineThroughOpenGrowMoveAndEnd) {
    const std::string id = meeting();
    const std::int64_t frame = store().openFrame(1000, 100, 100, id);
    SpanTable spans{{99, 12345}};
    const LineBox first{0.1, 0.1, 0.2, 0.05}, wider{0.1, 0.1, 0.4, 0.05}, lower{0.1, 0.3, 0.4, 0.05};

    store().apply({LineEvent::opened(1, "Quarterly", "quarterly", 1000, first)}, frame, id, spans);
    const std::int64_t row = spans.at(1);
    EXPECT_EQ(span(row), (Span{lineID("quarterly"), frame, 1000, 1000, first}));

    store().apply({LineEvent::grew(1, "Quarterly review", "quarterly review", wider)}, frame, id, spans);
    EXPECT_EQ(span(row), (Span{lineID("quarterly review"), frame, 1000, 1000, wider}));
    EXPECT_EQ(lineID("quarterly"), 0) << "the old line is no span's any more";

    store().apply({LineEvent::moved(1, lower), LineEvent::ended(1, 8000)}, frame, id, spans);
    EXPECT_EQ(span(row), (Span{lineID("quarterly review"), frame, 1000, 8000, lower}));
    EXPECT_EQ(spans, (SpanTable{{99, 12345}}));

    // Span numbers the table does not hold change nothing.
    store().apply({LineEvent::grew(1, "x", "x", first), LineEvent::moved(7, first), LineEvent::ended(7, 1)},
                  frame, id, spans);
    EXPECT_EQ(span(row), (Span{lineID("quarterly review"), frame, 1000, 8000, lower}));
    EXPECT_EQ(lineID("x"), 0);
    store().checkIntegrity();
}

TEST_F(MeetingWrites, ApplyOfNoEventsStartsNoTransaction) {
    const std::string id = meeting();
    SpanTable spans;
    // Inside an open transaction of the same connection a nested BEGIN would fail.
    store().database().transaction([&] { store().apply({}, 1, id, spans); });
    EXPECT_EQ(count("line_span"), 0);
}

TEST_F(MeetingWrites, ScreenLinesAreSharedByKeyAndKeepTheirFirstText) {
    const std::string a = meeting(), b = meeting();
    const std::int64_t frameA = store().openFrame(0, 10, 10, a), frameB = store().openFrame(0, 10, 10, b);
    SpanTable spansA, spansB;
    store().apply({LineEvent::opened(0, "Roadmap", "roadmap", 0, {})}, frameA, a, spansA);
    store().apply(
        {LineEvent::opened(0, "ROADMAP", "roadmap", 0, {}), LineEvent::opened(1, "Budget", "budget", 0, {})},
        frameB, b, spansB);
    EXPECT_EQ(count("screen_line"), 2);
    EXPECT_EQ(text("SELECT text FROM screen_line WHERE key = 'roadmap'"), "Roadmap");
    EXPECT_EQ(span(spansA.at(0)).line, span(spansB.at(0)).line);

    // Growing b's "budget" span into the shared key reuses that row and drops "budget".
    store().apply({LineEvent::grew(1, "Roadmap", "roadmap", {})}, frameB, b, spansB);
    EXPECT_EQ(span(spansB.at(1)).line, lineID("roadmap"));
    EXPECT_EQ(lineID("budget"), 0);
    // Growing a's span away from it keeps the row: b still shows it.
    store().apply({LineEvent::grew(0, "Roadmap 2026", "roadmap 2026", {})}, frameA, a, spansA);
    EXPECT_NE(lineID("roadmap"), 0);
    store().checkIntegrity();
}

TEST_F(MeetingWrites, AFailedApplyLeavesNeitherRowsNorSpanNumbersBehind) {
    const std::string id = meeting();
    const std::int64_t frame = store().openFrame(0, 10, 10, id);
    // Fault injection: a move to a negative x aborts its statement.
    store().database().execute(
        "CREATE TRIGGER injected BEFORE UPDATE OF x ON line_span WHEN new.x < 0 BEGIN SELECT RAISE(ABORT, "
        "'injected'); END;");
    SpanTable spans;
    store().apply({LineEvent::opened(0, "Kept", "kept", 0, {})}, frame, id, spans);
    const SpanTable committed = spans;

    EXPECT_THROW(store().apply({LineEvent::opened(1, "Rolled back", "rolled back", 100, {}),
                                LineEvent::ended(0, 100), LineEvent::moved(1, {-1, 0, 0, 0})},
                               frame, id, spans),
                 MeetingStore::Failure);
    EXPECT_EQ(spans, committed);
    EXPECT_EQ(lineID("rolled back"), 0);
    EXPECT_EQ(span(committed.at(0)).end, 0) << "the ended span's end was rolled back with the rest";

    // SQLite hands the rolled-back row id out again; the lost span number must not reach it.
    store().apply({LineEvent::opened(2, "Next", "next", 200, {})}, frame, id, spans);
    store().apply({LineEvent::ended(1, 999), LineEvent::grew(1, "Hijack", "hijack", {}),
                   LineEvent::moved(1, {0.5, 0.5, 0, 0})},
                  frame, id, spans);
    EXPECT_EQ(span(spans.at(2)), (Span{lineID("next"), frame, 200, 200, {}}));
    EXPECT_EQ(lineID("hijack"), 0);
    store().checkIntegrity();
}

TEST_F(MeetingWrites, SpeechStaysInStepWithItsFullTextIndex) {
    const std::string id = meeting();
    const std::int64_t kept =
        store().addSpeech(MeetingChannel::you, std::nullopt, 0, 1200, "budget review", id);
    const std::int64_t echo = store().addSpeech(MeetingChannel::others, 2, 1300, 2000, "echo of budget", id);
    store().checkIntegrity();
    store().removeSpeech(echo);
    store().checkIntegrity();
    store().database().run("UPDATE speech_segment SET text = 'forecast review' WHERE id = ?", {kept});
    store().checkIntegrity();
    EXPECT_TRUE(store().search("budget", std::nullopt, 10).empty());
    ASSERT_EQ(store().search("forecast", std::nullopt, 10).size(), 1u);

    EXPECT_THROW(store().addSpeech(MeetingChannel::you, std::nullopt, 0, 1, "no meeting", "NO-SUCH-MEETING"),
                 MeetingStore::Failure);
    EXPECT_THROW(
        store().database().run("INSERT INTO speech_segment (meeting_id, channel, start_ms, end_ms, text) "
                               "VALUES (?, 'them', 0, 1, 'x')",
                               {id}),
        MeetingStore::Failure);
    EXPECT_EQ(
        store().timeline(id).speech,
        (std::vector<SpeechRow>{{kept, MeetingChannel::you, std::nullopt, 0, 1200, "forecast review"}}));
}

TEST_F(MeetingWrites, AScreenLineIsWrittenOnce) {
    const std::string id = meeting();
    SpanTable spans;
    store().apply({LineEvent::opened(0, "Original", "original", 0, {})}, store().openFrame(0, 1, 1, id), id,
                  spans);
    try {
        store().database().run("UPDATE screen_line SET text = 'Changed' WHERE key = 'original'");
        FAIL() << "a screen line's text changed";
    } catch (const MeetingStore::Failure& failure) {
        EXPECT_THAT(failure.message(), HasSubstr("a screen line is written once"));
    }
    store().database().run(
        "INSERT INTO screen_line (key, text) VALUES ('original', 'Other') ON CONFLICT (key) DO UPDATE SET "
        "key = excluded.key");
    EXPECT_EQ(text("SELECT text FROM screen_line WHERE key = 'original'"), "Original");
    store().checkIntegrity();
}

TEST_F(MeetingWrites, TitlesAndSpeakerNamesAreTrimmedAndEmptyMeansNone) {
    const std::string id = meeting();
    struct Case {
        std::string given;
        std::optional<std::string> stored;
    };
    for (const Case& c : std::vector<Case>{{"  Weekly sync \n", "Weekly sync"},
                                           {"\u00a0\t\n ", std::nullopt},
                                           {"Café ☕", "Café ☕"},
                                           {"", std::nullopt}}) {
        store().rename(id, c.given);
        EXPECT_EQ(store().meetings().front().title, c.stored) << c.given;
        store().nameSpeaker(3, c.given, id);
        EXPECT_EQ(store().speakers(id), (std::vector<SpeakerRow>{{3, c.stored}})) << c.given;
    }
}

TEST_F(MeetingWrites, SetSpeakersReplacesEveryEarlierAssignment) {
    const std::string id = meeting(), other = meeting();
    const auto you = store().addSpeech(MeetingChannel::you, std::nullopt, 0, 10, "mine", id);
    const auto first = store().addSpeech(MeetingChannel::others, std::nullopt, 20, 30, "theirs", id);
    const auto second = store().addSpeech(MeetingChannel::others, 5, 40, 50, "theirs too", id);
    const auto elsewhere =
        store().addSpeech(MeetingChannel::others, std::nullopt, 0, 10, "other meeting", other);
    store().nameSpeaker(0, "Ada", id);

    store().setSpeakers({{{first, 1}, {you, 0}, {elsewhere, 0}}, 2}, id);
    EXPECT_EQ(store().speakers(id), (std::vector<SpeakerRow>{{0, std::nullopt}, {1, std::nullopt}}));
    const auto speech = store().timeline(id).speech;
    EXPECT_EQ(speech[0].speaker, std::nullopt) << "a line of the microphone never gets a speaker";
    EXPECT_EQ(speech[1].speaker, 1);
    EXPECT_EQ(speech[2].speaker, std::nullopt);
    EXPECT_EQ(speech[2].id, second);
    EXPECT_EQ(store().timeline(other).speech[0].speaker, std::nullopt);

    store().setSpeakers({}, id);
    EXPECT_TRUE(store().speakers(id).empty());
    EXPECT_EQ(store().timeline(id).speech[1].speaker, std::nullopt);
}

}  // namespace
}  // namespace kessa

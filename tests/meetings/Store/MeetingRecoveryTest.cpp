#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "meetings/MeetingStoreFixture.h"

namespace kessa {
namespace {
namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class MeetingRecovery : public test::MeetingStoreFixture {
  protected:
    fs::path meetings() const { return temp / "Meetings"; }
    std::string pending() { return text("SELECT value FROM meta WHERE key = 'purge_pending'"); }
    // What an interrupted deletion leaves behind: the list, and nothing removed yet.
    void leavePending(const std::string& json) {
        store().database().run("INSERT INTO meta (key, value) VALUES ('purge_pending', ?)", {json});
    }
    std::string fileBytes(const fs::path& file) { return fs::exists(file) ? test::readFile(file) : ""; }

    // A meeting with speech, a speaker, a frame, a gap and a line seen; returns its id.
    std::string fullMeeting(const std::string& spoken, const std::string& shown, MeetingStore::Date started) {
        const std::string id = meeting(started);
        store().addSpeech(MeetingChannel::others, 0, 0, 1000, spoken, id);
        store().nameSpeaker(0, "Grace", id);
        store().addGap(GapReason::screenOff, 10, 20, id);
        SpanTable spans;
        const auto frame = store().openFrame(0, 10, 10, id);
        store().apply(
            {LineEvent::opened(0, shown, shown, 0, {}), LineEvent::opened(1, "Shared line", "shared", 0, {})},
            frame, id, spans);
        test::writeFile(store().picture(frame, id), "heic bytes");
        return id;
    }
};

TEST_F(MeetingRecovery, DeletingNothingWritesNothing) {
    const std::string id = meeting();
    store().deleteMeetings({});
    EXPECT_EQ(number("SELECT COUNT(*) FROM meta"), 0);
    EXPECT_EQ(store().meetings().size(), 1u);
    store().deleteMeetings({"00000000-0000-4000-8000-000000000000"});
    EXPECT_EQ(number("SELECT COUNT(*) FROM meta"), 0) << "the list is cleared once the purge is done";
    EXPECT_EQ(store().meetings().front().id, id);
    EXPECT_TRUE(fs::exists(meetings() / id / "audio"));
}

TEST_F(MeetingRecovery, DeletionLeavesNoTraceInTablesIndexesFoldersOrLog) {
    const std::string gone = fullMeeting("zanzibarquux budget", "Xylophonequark slide", at(2025, 1, 1));
    const std::string kept = fullMeeting("kept words", "Kept slide", at(2025, 1, 2));
    ASSERT_EQ(store().search("zanzibarquux", std::nullopt, 10).size(), 1u);

    store().deleteMeetings({gone});

    EXPECT_THAT(store().meetings(), ElementsAre(::testing::Field(&MeetingRow::id, kept)));
    for (const char* table : {"speaker", "speech_segment", "frame", "line_span", "gap"}) {
        EXPECT_EQ(number(std::string("SELECT COUNT(*) FROM ") + table + " WHERE meeting_id = ?", {gone}), 0)
            << table;
    }
    EXPECT_EQ(number("SELECT COUNT(*) FROM screen_line WHERE key = 'Xylophonequark slide'"), 0);
    EXPECT_EQ(number("SELECT COUNT(*) FROM screen_line WHERE key = 'shared'"), 1)
        << "still shown in the other meeting";
    EXPECT_TRUE(store().search("zanzibarquux", std::nullopt, 10).empty());
    EXPECT_TRUE(store().search("xylophonequark", std::nullopt, 10).empty());
    EXPECT_EQ(store().search("kept", std::nullopt, 10).size(), 2u);
    store().checkIntegrity();
    EXPECT_FALSE(fs::exists(meetings() / gone));
    EXPECT_TRUE(fs::exists(meetings() / kept / "frames"));
    EXPECT_EQ(pending(), "");

    // Secure deletion, merged indexes and a truncated log: the words are nowhere in the files.
    const std::string bytes =
        fileBytes(meetings() / "meetings.sqlite") + fileBytes(meetings() / "meetings.sqlite-wal");
    EXPECT_EQ(bytes.find("zanzibarquux"), std::string::npos);
    EXPECT_EQ(bytes.find("Xylophonequark"), std::string::npos);
}

TEST_F(MeetingRecovery, OnlyCanonicalIdsEverBecomeFolderPaths) {
    const std::string id = meeting();
    test::writeFile(temp / "settings.json", "{}");
    const std::vector<std::string> hostile{
        "", ".", "..", "../..", "/", "frames/..", id + "/..", "abcdefab-0000-4000-8000-000000000000"};
    store().deleteMeetings(hostile);
    EXPECT_TRUE(fs::exists(temp / "settings.json"));
    EXPECT_TRUE(fs::exists(meetings() / "meetings.sqlite"));
    EXPECT_TRUE(fs::exists(meetings() / id / "audio"));

    // The same names read back from an interrupted purge.
    leavePending(nlohmann::json(hostile).dump());
    store().recover();
    EXPECT_TRUE(fs::exists(temp / "settings.json"));
    EXPECT_TRUE(fs::exists(meetings() / id / "audio"));
    EXPECT_EQ(pending(), "");
    EXPECT_EQ(store().meetings().size(), 1u);
}

TEST_F(MeetingRecovery, AReaderHoldingTheLogKeepsThePendingListUntilLater) {
    const std::string gone = fullMeeting("words", "Slide", at(2025, 1, 1));
    auto reader = openReadOnly();
    reader->database().execute("BEGIN");
    ASSERT_EQ(reader->meetings().size(), 1u);  // the read transaction now holds a snapshot

    store().deleteMeetings({gone});
    EXPECT_TRUE(store().meetings().empty());
    EXPECT_FALSE(fs::exists(meetings() / gone));
    EXPECT_EQ(pending(), "[\"" + gone + "\"]");

    reader->database().execute("COMMIT");
    EXPECT_TRUE(store().recover().empty());
    EXPECT_EQ(pending(), "");
}

TEST_F(MeetingRecovery, AnInterruptedPurgeIsFinishedBeforeCrashedMeetingsAreEnded) {
    const std::string deleted = fullMeeting("secret", "Secret slide", at(2025, 1, 1));  // still "recording"
    const std::string crashed = meeting(at(2025, 1, 2));
    leavePending("[\"" + deleted + "\"]");
    writable.reset();  // the program ended here

    EXPECT_THAT(store().recover(), ElementsAre(crashed));
    EXPECT_THAT(store().meetings(), ElementsAre(::testing::Field(&MeetingRow::id, crashed)));
    EXPECT_FALSE(fs::exists(meetings() / deleted));
    EXPECT_TRUE(store().search("secret", std::nullopt, 10).empty());
    EXPECT_EQ(pending(), "");
}

TEST_F(MeetingRecovery, AnUnreadablePendingListPurgesNothing) {
    const std::string id = meeting();
    for (const char* value : {"not json", "{\"a\": 1}", "[1, 2]", "[\"x\", 3]"}) {
        store().database().run("DELETE FROM meta");
        leavePending(value);
        store().recover();
        EXPECT_EQ(store().meetings().size(), 1u) << value;
    }
    store().deleteMeetings({"00000000-0000-4000-8000-000000000000"});
    EXPECT_EQ(pending(), "") << "the next deletion replaces the unreadable list";
}

TEST_F(MeetingRecovery, ACrashedMeetingEndsAtItsFurthestSpeechFrameOrSpan) {
    const std::string busy = meeting(at(2025, 1, 1)), empty = meeting(at(2025, 1, 2)),
                      finished = meeting(at(2025, 1, 3));
    store().addSpeech(MeetingChannel::you, std::nullopt, 60000, 61000, "words", busy);
    const auto frame = store().openFrame(60000, 10, 10, busy);
    store().extend({}, frame, 64000);
    SpanTable spans;
    store().apply({LineEvent::opened(0, "Line", "line", 60000, {})}, frame, busy, spans);
    store().extend({spans.at(0)}, std::nullopt, 66000);
    store().addGap(GapReason::minimized, 70000, 90000, busy);  // gaps do not count
    store().setState(MeetingState::processing, finished, 1234);

    EXPECT_THAT(store().recover(), ::testing::UnorderedElementsAre(busy, empty));
    EXPECT_EQ(store().timeline(busy).durationMs, 66000);
    EXPECT_THAT(store().timeline(busy).gaps, ElementsAre(GapRow{66000, 66000, GapReason::crashed},
                                                         GapRow{70000, 90000, GapReason::minimized}));
    EXPECT_EQ(store().timeline(empty).gaps, (std::vector<GapRow>{{0, 0, GapReason::crashed}}));
    EXPECT_EQ(store().timeline(empty).durationMs, 0);
    for (const MeetingRow& row : store().meetings()) {
        EXPECT_EQ(row.state, MeetingState::processing) << row.id;
    }
    EXPECT_EQ(store().timeline(finished).durationMs, 1234);
    EXPECT_TRUE(store().timeline(finished).gaps.empty());
    EXPECT_TRUE(store().recover().empty()) << "a second launch finds nothing left recording";
}

TEST_F(MeetingRecovery, FoldersOfNoMeetingAreRemovedWhenTheDatabaseKnowsMeetings) {
    const std::string id = meeting();
    fs::create_directories(meetings() / "5C4D1A8E-0000-4000-8000-00000000ABCD" / "audio");
    fs::create_directories(meetings() / "stray");
    test::writeFile(meetings() / "notes.txt", "mine");
    store().recover();
    EXPECT_FALSE(fs::exists(meetings() / "5C4D1A8E-0000-4000-8000-00000000ABCD"));
    EXPECT_FALSE(fs::exists(meetings() / "stray"));
    EXPECT_TRUE(fs::exists(meetings() / "notes.txt"));
    EXPECT_TRUE(fs::exists(meetings() / id / "frames"));
    EXPECT_TRUE(fs::exists(meetings() / "meetings.sqlite"));
}

TEST_F(MeetingRecovery, ALostDatabaseNeverWipesTheMeetingFolders) {
    const std::string id = meeting();
    test::writeFile(meetings() / id / "audio" / "you.caf", "audio bytes");
    writable.reset();
    for (const char* file : {"meetings.sqlite", "meetings.sqlite-wal", "meetings.sqlite-shm"})
        fs::remove(meetings() / file);

    test::CapturedLog log;
    EXPECT_TRUE(store().recover().empty());
    EXPECT_EQ(test::readFile(meetings() / id / "audio" / "you.caf"), "audio bytes");
    EXPECT_THAT(log.lines(), ElementsAre(HasSubstr("kept 1 meeting folders")));

    // Once a meeting is known again, a stray folder is a stray folder.
    meeting();
    store().recover();
    EXPECT_FALSE(fs::exists(meetings() / id));
}

TEST_F(MeetingRecovery, APendingPurgeStillSweepsFoldersWhenItEmptiedTheDatabase) {
    const std::string id = meeting();
    fs::create_directories(meetings() / "stray");
    leavePending("[\"" + id + "\"]");
    store().recover();
    EXPECT_TRUE(store().meetings().empty());
    EXPECT_FALSE(fs::exists(meetings() / id));
    EXPECT_FALSE(fs::exists(meetings() / "stray"));
}

TEST_F(MeetingRecovery, AudioRetentionDropsOnlyDoneMeetingsOlderThanThePeriod) {
    const auto now = at(2025, 6, 15) + std::chrono::hours(12);
    const auto day = std::chrono::hours(24);
    auto make = [&](MeetingStore::Date started, MeetingState state) {
        const std::string id = meeting(started);
        store().setState(state, id, 1000);
        test::writeFile(store().audio(id) / "you.opus.caf", "sound");
        return id;
    };
    const std::string recent = make(now - 6 * day, MeetingState::done);
    const std::string old = make(now - 8 * day, MeetingState::done);
    const std::string atCutoff = make(now - 7 * day, MeetingState::done);
    const std::string busy = make(now - 365 * day, MeetingState::processing);
    const std::string failed = make(now - 365 * day, MeetingState::failed);
    const std::string alreadyGone = make(now - 9 * day, MeetingState::done);
    fs::remove_all(store().audio(alreadyGone));

    EXPECT_TRUE(store().dropAudio(RetentionPeriod::forever, now).empty());
    EXPECT_TRUE(fs::exists(store().audio(old)));

    EXPECT_THAT(store().dropAudio(RetentionPeriod::oneWeek, now), ElementsAre(old));
    EXPECT_FALSE(fs::exists(store().audio(old)));
    EXPECT_TRUE(fs::exists(meetings() / old / "frames")) << "only the sound goes";
    for (const auto& id : {recent, atCutoff, busy, failed}) EXPECT_TRUE(fs::exists(store().audio(id))) << id;
    EXPECT_TRUE(store().dropAudio(RetentionPeriod::oneWeek, now).empty());
}

// A meeting folder that is a link to a folder outside the data folder, holding a canary.
class LinkedMeetingFolder : public MeetingRecovery {
  protected:
    std::string linkedMeeting(MeetingStore::Date started) {
        const std::string id = meeting(started);
        store().setState(MeetingState::done, id, 1000);
        fs::remove_all(meetings() / id);
        linkTo(meetings() / id);
        return id;
    }
    void linkTo(const fs::path& link) {
        test::writeFile(outside / "audio" / "you.opus.caf", "canary");
        fs::create_directory_symlink(outside, link);
    }
    bool canaryAlive() const { return fs::exists(outside / "audio" / "you.opus.caf"); }
    bool linkAlive(const fs::path& link) const { return fs::is_symlink(fs::symlink_status(link)); }

    fs::path outside = temp / "outside";
};

TEST_F(LinkedMeetingFolder, AudioRetentionKeepsWhatTheLinkPointsTo) {
    const std::string id = linkedMeeting(at(2025, 1, 1));
    test::CapturedLog log;
    EXPECT_TRUE(store().dropAudio(RetentionPeriod::oneDay, at(2025, 6, 1)).empty());
    EXPECT_TRUE(canaryAlive());
    EXPECT_TRUE(linkAlive(meetings() / id));
    EXPECT_THAT(log.lines(), ElementsAre(HasSubstr(id)));
}

TEST_F(LinkedMeetingFolder, DeletionRemovesTheLinkOnly) {
    const std::string id = linkedMeeting(at(2025, 1, 1));
    store().deleteMeetings({id});
    EXPECT_TRUE(store().meetings().empty());
    EXPECT_FALSE(linkAlive(meetings() / id));
    EXPECT_TRUE(canaryAlive());
}

TEST_F(LinkedMeetingFolder, RecoveryRemovesALinkOfNoMeetingAndNothingBehindIt) {
    meeting();
    const std::string stray = "5C4D1A8E-0000-4000-8000-00000000ABCD";
    linkTo(meetings() / stray);
    store().recover();
    EXPECT_FALSE(linkAlive(meetings() / stray));
    EXPECT_TRUE(canaryAlive());
}

TEST_F(LinkedMeetingFolder, AnInterruptedPurgeFinishedAtLaunchRemovesTheLinkOnly) {
    const std::string id = linkedMeeting(at(2025, 1, 1));
    leavePending("[\"" + id + "\"]");
    store().recover();
    EXPECT_FALSE(linkAlive(meetings() / id));
    EXPECT_TRUE(canaryAlive());
}

TEST_F(MeetingRecovery, TheIntegrityCheckNoticesAnIndexOutOfStep) {
    const std::string id = meeting();
    const auto row = store().addSpeech(MeetingChannel::you, std::nullopt, 0, 1, "words", id);
    store().checkIntegrity();
    store().database().execute("DROP TRIGGER said_ad");
    store().removeSpeech(row);
    EXPECT_THROW(store().checkIntegrity(), MeetingStore::Failure);
}

}  // namespace
}  // namespace kessa

// The one object through which meetings are kept: the SQLite database "meetings.sqlite" (write-ahead
// log, full-text tables said and seen) in the data folder's "Meetings" folder, and one folder per
// meeting beside it for frames and audio. A writable store is opened once per run; every meeting
// window opens its own read-only store on the same file and reads while the writer writes.
// Any thread may call a store; its statements and transactions never interleave.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "KessaCore/Base/BackupExclusion.h"
#include "KessaCore/Meetings/Store/LineEvent.h"
#include "KessaCore/Meetings/Store/MeetingDatabase.h"
#include "KessaCore/Meetings/Store/MeetingRows.h"
#include "KessaCore/Meetings/Store/SpeakerNumbers.h"
#include "KessaCore/Model/KessaHome.h"
#include "KessaCore/Model/RetentionPeriod.h"

namespace kessa {

class MeetingStore {
  public:
    using Failure = MeetingStoreFailure;
    using Date = std::chrono::system_clock::time_point;

    static constexpr const char* kDatabaseName = "meetings.sqlite";
    static constexpr const char* kPurgePendingKey = "purge_pending";

    // A writable store creates the meetings folder (0700), marks it for backups, makes the database
    // 0600 and runs the schema. A read-only store touches no folder and fails when there is no database.
    MeetingStore(const KessaHome& home, bool readOnly, bool excludedFromBackup,
                 const BackupExclusion& backup = BackupExclusion::platform());
    MeetingStore(const MeetingStore&) = delete;
    MeetingStore& operator=(const MeetingStore&) = delete;

    // The meetings folder, and that of any data folder (touches nothing).
    const std::filesystem::path& folder() const { return folder_; }
    static std::filesystem::path folder(const KessaHome& home) { return home.root() / "Meetings"; }
    // The meeting's folder, with "frames" and "audio" created in it (owner-only).
    std::filesystem::path folder(const std::string& meeting) const;
    std::filesystem::path audio(const std::string& meeting) const { return folder_ / meeting / "audio"; }
    std::filesystem::path picture(std::int64_t frame, const std::string& meeting) const {
        return folder_ / meeting / "frames" / (std::to_string(frame) + ".heic");
    }

    // Writes. Each throws Failure when a statement fails.
    std::string createMeeting(const std::string& app, const std::optional<std::string>& title,
                              Date startedAt);
    void setState(MeetingState state, const std::string& meeting,
                  std::optional<std::int64_t> durationMs = {});
    void addGap(GapReason reason, std::int64_t from, std::int64_t to, const std::string& meeting);
    std::int64_t openFrame(std::int64_t at, std::int64_t width, std::int64_t height,
                           const std::string& meeting);
    // All events in one transaction. The span table gains each opened span and loses each ended one;
    // when the transaction fails it is left as it was before the call.
    void apply(const std::vector<LineEvent>& events, std::int64_t frame, const std::string& meeting,
               SpanTable& spans);
    void extend(const std::vector<std::int64_t>& spans, std::optional<std::int64_t> frame, std::int64_t to);
    std::int64_t addSpeech(MeetingChannel channel, std::optional<std::int64_t> speaker, std::int64_t startMs,
                           std::int64_t endMs, const std::string& text, const std::string& meeting);
    void removeSpeech(std::int64_t speech);
    // Titles and names are trimmed; an empty one is stored as none.
    void rename(const std::string& meeting, const std::string& title);
    void nameSpeaker(std::int64_t speaker, const std::string& name, const std::string& meeting);
    void setSpeakers(const Speakers::Assignment& assignment, const std::string& meeting);

    // Reads; they never change the file.
    std::vector<MeetingRow> meetings() const;
    std::vector<SpeakerRow> speakers(const std::string& meeting) const;
    // Lines on screen at a moment (start inclusive, end exclusive), top to bottom, then left to right.
    std::vector<SeenLine> seenLines(std::int64_t at, const std::string& meeting) const;
    // The lines still on a frame that is being recorded, as at its newest moment: the spans the
    // last write left open. Those carry the frame's stored end (both are extended together), or
    // their own start when opened since; an ended span carries the moment it ended.
    std::vector<SeenLine> openLines(std::int64_t frame) const;
    std::vector<std::string> lines(std::int64_t at, const std::string& meeting) const;
    std::optional<FrameRow> frame(std::int64_t at, const std::string& meeting) const;
    std::vector<SpeechRow> speech(std::int64_t near, std::int64_t within, const std::string& meeting) const;
    MeetingTimeline timeline(const std::string& meeting) const;
    // Speech hits, then screen-line hits, at most `limit` of each; every token must begin a word.
    std::vector<SearchHit> search(std::string_view query, const std::optional<std::string>& meeting,
                                  std::int64_t limit) const;

    // Deletes meetings through a purge that a crash at any step leaves to be finished later.
    void deleteMeetings(const std::vector<std::string>& meetings);
    // At launch: finishes an interrupted purge, ends meetings left recording with a "crashed" gap
    // (returning their ids, now "processing") and removes folders that belong to no meeting.
    std::vector<std::string> recover();
    // Removes the audio folders of "done" meetings started before the period's cut-off.
    std::vector<std::string> dropAudio(RetentionPeriod period, Date now);
    // Throws Failure when a full-text table does not match its content.
    void checkIntegrity() const;

    // Search tokens: the query split at every code point that is neither a letter nor a number (a
    // combining mark stays with its letter).
    static std::vector<std::string> searchTokens(std::string_view query);
    // The most terms one search looks for; the rest of a longer query is left out.
    static constexpr size_t kMaxSearchTerms = 16;
    // The tokens a search looks for, in query order: none repeated, none that another term begins with,
    // at most kMaxSearchTerms. Below the cap a text holds all the terms exactly when it holds all the tokens.
    static std::vector<std::string> searchTerms(std::string_view query);
    // Up to this many screen lines holding the words (in all meetings), a one-meeting search starts from
    // the lines; above it, from the meeting's spans in time order.
    static constexpr size_t kFewSeenLines = 2000;
    // The FTS5 expression of a query, each term quoted as a prefix; none when there is no token.
    static std::optional<std::string> matchExpression(std::string_view query);
    // A meeting id in its canonical upper-case UUID form: the only names a meeting folder may have.
    static bool isMeetingID(std::string_view text);
    static std::string newMeetingID();
    // ISO 8601 UTC with whole seconds: 2024-05-01T09:30:00Z.
    static std::string formatDate(Date date);
    static std::optional<Date> parseDate(std::string_view text);

    // The connection, for tests and tools that look at the file directly.
    const MeetingDatabase& database() const { return *db_; }

  private:
    std::vector<SearchHit> searchMeeting(const std::string& expression, const std::string& meeting,
                                         std::int64_t limit) const;
    // The SQL expression of a span's time bin (on line_span's own columns), and the bins whose spans
    // may show at a moment.
    static std::string spanBin();
    static MeetingDatabase::Values spanBins(std::int64_t at);
    static SpeechRow speechRow(const MeetingDatabase::Row& row);
    static FrameRow frameRow(const MeetingDatabase::Row& row);
    std::int64_t lineRow(const std::string& line, const std::string& key);
    void applyEvent(const LineEvent& event, std::int64_t frame, const std::string& meeting, SpanTable& spans);
    std::vector<std::string> pendingPurge() const;
    void markPurge(const std::vector<std::string>& meetings);
    void purge(const std::vector<std::string>& meetings);
    void removeMeetingFolder(const std::string& meeting) const;
    void removeUnknownFolders(const std::set<std::string>& known, bool purged);

    std::filesystem::path folder_;
    bool readOnly_;
    std::unique_ptr<MeetingDatabase> db_;
};

}  // namespace kessa

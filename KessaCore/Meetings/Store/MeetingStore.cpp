#include "KessaCore/Meetings/Store/MeetingStore.h"

#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <random>

#include "KessaCore/Base/PrivateFiles.h"
#include "KessaCore/Base/UUID.h"

namespace kessa {
namespace fs = std::filesystem;

namespace {

// Runs on every writable open; every statement is idempotent, so an existing file is unchanged.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS meeting (id TEXT PRIMARY KEY, title TEXT, app TEXT NOT NULL, started_at TEXT "
    "NOT NULL,\n"
    "  duration_ms INTEGER, state TEXT NOT NULL);\n"
    "CREATE TABLE IF NOT EXISTS speaker (meeting_id TEXT NOT NULL REFERENCES meeting ON DELETE CASCADE, idx "
    "INTEGER NOT NULL,\n"
    "  name TEXT, PRIMARY KEY (meeting_id, idx));\n"
    "CREATE TABLE IF NOT EXISTS speech_segment (id INTEGER PRIMARY KEY, meeting_id TEXT NOT NULL REFERENCES "
    "meeting ON DELETE CASCADE,\n"
    "  channel TEXT NOT NULL CHECK (channel IN ('you', 'others')), speaker INTEGER,\n"
    "  start_ms INTEGER NOT NULL, end_ms INTEGER NOT NULL, text TEXT NOT NULL);\n"
    "CREATE TABLE IF NOT EXISTS frame (id INTEGER PRIMARY KEY, meeting_id TEXT NOT NULL REFERENCES meeting "
    "ON DELETE CASCADE,\n"
    "  start_ms INTEGER NOT NULL, end_ms INTEGER NOT NULL, width INTEGER NOT NULL, height INTEGER NOT "
    "NULL);\n"
    "CREATE TABLE IF NOT EXISTS screen_line (id INTEGER PRIMARY KEY, key TEXT NOT NULL UNIQUE, text TEXT NOT "
    "NULL);\n"
    "CREATE TABLE IF NOT EXISTS line_span (meeting_id TEXT NOT NULL REFERENCES meeting ON DELETE CASCADE,\n"
    "  line_id INTEGER NOT NULL REFERENCES screen_line, frame_id INTEGER NOT NULL REFERENCES frame ON DELETE "
    "CASCADE,\n"
    "  start_ms INTEGER NOT NULL, end_ms INTEGER NOT NULL, x REAL, y REAL, w REAL, h REAL);\n"
    "CREATE TABLE IF NOT EXISTS gap (meeting_id TEXT NOT NULL REFERENCES meeting ON DELETE CASCADE,\n"
    "  start_ms INTEGER NOT NULL, end_ms INTEGER NOT NULL, reason TEXT NOT NULL);\n"
    "CREATE TABLE IF NOT EXISTS summary (meeting_id TEXT PRIMARY KEY REFERENCES meeting ON DELETE CASCADE,\n"
    "  markdown TEXT NOT NULL, model TEXT NOT NULL, created_at TEXT NOT NULL);\n"
    "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);\n"
    "CREATE VIRTUAL TABLE IF NOT EXISTS said USING fts5(text, content='speech_segment', "
    "content_rowid='id');\n"
    "CREATE VIRTUAL TABLE IF NOT EXISTS seen USING fts5(text, content='screen_line', content_rowid='id');\n"
    "CREATE TRIGGER IF NOT EXISTS said_ai AFTER INSERT ON speech_segment BEGIN\n"
    "  INSERT INTO said(rowid, text) VALUES (new.id, new.text); END;\n"
    "CREATE TRIGGER IF NOT EXISTS said_ad AFTER DELETE ON speech_segment BEGIN\n"
    "  INSERT INTO said(said, rowid, text) VALUES ('delete', old.id, old.text); END;\n"
    "CREATE TRIGGER IF NOT EXISTS said_au AFTER UPDATE OF text ON speech_segment BEGIN\n"
    "  INSERT INTO said(said, rowid, text) VALUES ('delete', old.id, old.text);\n"
    "  INSERT INTO said(rowid, text) VALUES (new.id, new.text); END;\n"
    "CREATE TRIGGER IF NOT EXISTS seen_ai AFTER INSERT ON screen_line BEGIN\n"
    "  INSERT INTO seen(rowid, text) VALUES (new.id, new.text); END;\n"
    "CREATE TRIGGER IF NOT EXISTS seen_ad AFTER DELETE ON screen_line BEGIN\n"
    "  INSERT INTO seen(seen, rowid, text) VALUES ('delete', old.id, old.text); END;\n"
    "CREATE TRIGGER IF NOT EXISTS screen_line_written_once BEFORE UPDATE OF text ON screen_line BEGIN\n"
    "  SELECT RAISE(ABORT, 'a screen line is written once'); END;\n"
    "CREATE INDEX IF NOT EXISTS speech_at ON speech_segment (meeting_id, start_ms);\n"
    "CREATE INDEX IF NOT EXISTS frame_at ON frame (meeting_id, start_ms);\n"
    "CREATE INDEX IF NOT EXISTS span_at ON line_span (meeting_id, start_ms);\n"
    "CREATE INDEX IF NOT EXISTS span_line_at ON line_span (line_id, meeting_id, start_ms);\n"
    "DROP INDEX IF EXISTS span_line;\n"
    "CREATE INDEX IF NOT EXISTS span_frame ON line_span (frame_id);\n"
    "CREATE INDEX IF NOT EXISTS gap_at ON gap (meeting_id, start_ms);\n";

// A span's bin: the smallest of a few aligned time blocks (16 s, 2 min, 17 min, 2.3 h, 19 h) that holds it
// whole, numbered by block and level, or bin 7 for anything longer. A moment lies in the spans of six
// bins, none holding more than the lines on screen around it, so the lines at a moment cost the same
// early and late in a meeting. An empty span counts as its start.
constexpr int kBinShifts[] = {14, 17, 20, 23, 26};
constexpr std::int64_t kLongSpanBin = 7;

// White space and line breaks cut from both ends; an empty result is none.
std::optional<std::string> trimmedOrNone(const std::string& text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = static_cast<int32_t>(text.size());
    int32_t begin = 0;
    while (begin < length) {
        int32_t next = begin;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        begin = next;
    }
    int32_t end = length;
    while (end > begin) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(bytes, 0, previous, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = previous;
    }
    if (begin == end) return std::nullopt;
    return text.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
}

}  // namespace

MeetingStore::MeetingStore(const KessaHome& home, bool readOnly, bool excludedFromBackup,
                           const BackupExclusion& backup)
    : folder_(folder(home)), readOnly_(readOnly) {
    if (!readOnly) {
        PrivateFiles::makeDirectory(folder_);
        backup.setExcluded(folder_, excludedFromBackup);
    }
    const fs::path file = folder_ / kDatabaseName;
    db_ = std::make_unique<MeetingDatabase>(file, readOnly);
    if (readOnly) return;
    if (::chmod(file.c_str(), PrivateFiles::kFileMode) != 0) {
        throw Error("Could not protect “" + file.string() + "”: " + std::strerror(errno) + ".");
    }
    db_->execute("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA secure_delete = ON;");
    // A file written before an index existed gains it here (span_moment's expression is built from the
    // bin table, so it is added last); SQLite builds an index whole or not at all.
    db_->execute(std::string(kSchema) + "CREATE INDEX IF NOT EXISTS span_moment ON line_span (meeting_id, " +
                 spanBin() + ", start_ms, end_ms);");
}

std::string MeetingStore::spanBin() {
    std::string expression = "CASE";
    for (size_t level = 0; level < std::size(kBinShifts); ++level) {
        const std::string shift = " >> " + std::to_string(kBinShifts[level]);
        expression += " WHEN start_ms" + shift + " = max(end_ms - 1, start_ms)" + shift + " THEN (start_ms" +
                      shift + ") * 8 + " + std::to_string(level);
    }
    return expression + " ELSE " + std::to_string(kLongSpanBin) + " END";
}

MeetingDatabase::Values MeetingStore::spanBins(std::int64_t at) {
    MeetingDatabase::Values bins;
    for (size_t level = 0; level < std::size(kBinShifts); ++level)
        bins.emplace_back(static_cast<long long>((at >> kBinShifts[level]) * 8 + std::int64_t(level)));
    bins.emplace_back(static_cast<long long>(kLongSpanBin));
    return bins;
}

fs::path MeetingStore::folder(const std::string& meeting) const {
    // An id becomes a path only in its canonical form, so no text can point outside the folder.
    if (!isMeetingID(meeting)) throw Error("“" + meeting + "” is not a meeting identifier.");
    const fs::path meetingFolder = folder_ / meeting;
    PrivateFiles::makeDirectory(meetingFolder / "frames");
    PrivateFiles::makeDirectory(meetingFolder / "audio");
    return meetingFolder;
}

bool MeetingStore::isMeetingID(std::string_view text) { return isCanonicalUUID(text); }

std::string MeetingStore::newMeetingID() { return newUUID(); }

std::string MeetingStore::formatDate(Date date) {
    const std::time_t seconds = std::chrono::floor<std::chrono::seconds>(date).time_since_epoch().count();
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

std::optional<MeetingStore::Date> MeetingStore::parseDate(std::string_view text) {
    if (text.size() != 20) return std::nullopt;
    static constexpr std::string_view kPattern = "dddd-dd-ddTdd:dd:ddZ";
    for (size_t i = 0; i < text.size(); ++i) {
        if (kPattern[i] == 'd' ? !(text[i] >= '0' && text[i] <= '9') : text[i] != kPattern[i])
            return std::nullopt;
    }
    auto number = [&](size_t at, size_t count) {
        int value = 0;
        for (size_t i = at; i < at + count; ++i) value = value * 10 + (text[i] - '0');
        return value;
    };
    const std::chrono::year_month_day day{std::chrono::year(number(0, 4)),
                                          std::chrono::month(static_cast<unsigned>(number(5, 2))),
                                          std::chrono::day(static_cast<unsigned>(number(8, 2)))};
    const int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    if (!day.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
    return std::chrono::sys_days(day) + std::chrono::hours(hour) + std::chrono::minutes(minute) +
           std::chrono::seconds(second);
}

// Writes

std::string MeetingStore::createMeeting(const std::string& app, const std::optional<std::string>& title,
                                        Date startedAt) {
    const std::string id = newMeetingID();
    db_->run("INSERT INTO meeting (id, title, app, started_at, state) VALUES (?, ?, ?, ?, 'recording')",
             {id, title, app, formatDate(startedAt)});
    folder(id);
    return id;
}

void MeetingStore::setState(MeetingState state, const std::string& meeting,
                            std::optional<std::int64_t> durationMs) {
    const std::string text(kMeetingStateTexts.text(state));
    if (durationMs) {
        db_->run("UPDATE meeting SET state = ?, duration_ms = ? WHERE id = ?", {text, *durationMs, meeting});
    } else {
        db_->run("UPDATE meeting SET state = ? WHERE id = ?", {text, meeting});
    }
}

void MeetingStore::addGap(GapReason reason, std::int64_t from, std::int64_t to, const std::string& meeting) {
    db_->run("INSERT INTO gap (meeting_id, start_ms, end_ms, reason) VALUES (?, ?, ?, ?)",
             {meeting, from, to, kGapReasonTexts.text(reason)});
}

std::int64_t MeetingStore::openFrame(std::int64_t at, std::int64_t width, std::int64_t height,
                                     const std::string& meeting) {
    return db_->insert(
        "INSERT INTO frame (meeting_id, start_ms, end_ms, width, height) VALUES (?, ?, ?, ?, ?)",
        {meeting, at, at, width, height});
}

std::int64_t MeetingStore::lineRow(const std::string& line, const std::string& key) {
    // One statement finds or creates the line; a known key keeps its first text.
    const auto ids = db_->query(
        "INSERT INTO screen_line (key, text) VALUES (?, ?) ON CONFLICT (key) DO UPDATE SET key = "
        "excluded.key "
        "RETURNING id",
        {key, line}, [](const MeetingDatabase::Row& row) { return row.int64(0); });
    if (ids.empty()) throw Failure("no screen line came back");
    return ids.front();
}

void MeetingStore::applyEvent(const LineEvent& event, std::int64_t frame, const std::string& meeting,
                              SpanTable& spans) {
    auto rowOf = [&](std::int64_t span) -> std::optional<std::int64_t> {
        const auto found = spans.find(span);
        if (found == spans.end()) return std::nullopt;
        return found->second;
    };
    if (const auto* opened = std::get_if<LineEvent::Opened>(&event.value)) {
        const std::int64_t line = lineRow(opened->line, opened->key);
        const LineBox& box = opened->box;
        spans[opened->span] =
            db_->insert("INSERT INTO line_span VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                        {meeting, line, frame, opened->at, opened->at, box.x, box.y, box.width, box.height});
    } else if (const auto* grew = std::get_if<LineEvent::Grew>(&event.value)) {
        const auto span = rowOf(grew->span);
        if (!span) return;
        const auto oldLines = db_->query("SELECT line_id FROM line_span WHERE rowid = ?", {*span},
                                         [](const MeetingDatabase::Row& row) { return row.int64(0); });
        if (oldLines.empty()) return;
        const std::int64_t line = lineRow(grew->line, grew->key);
        const LineBox& box = grew->box;
        db_->run("UPDATE line_span SET line_id = ?, x = ?, y = ?, w = ?, h = ? WHERE rowid = ?",
                 {line, box.x, box.y, box.width, box.height, *span});
        db_->run(
            "DELETE FROM screen_line WHERE id = ?1 AND NOT EXISTS (SELECT 1 FROM line_span WHERE line_id = "
            "?1)",
            {oldLines.front()});
    } else if (const auto* moved = std::get_if<LineEvent::Moved>(&event.value)) {
        const auto span = rowOf(moved->span);
        if (!span) return;
        const LineBox& box = moved->box;
        db_->run("UPDATE line_span SET x = ?, y = ?, w = ?, h = ? WHERE rowid = ?",
                 {box.x, box.y, box.width, box.height, *span});
    } else if (const auto* ended = std::get_if<LineEvent::Ended>(&event.value)) {
        const auto span = rowOf(ended->span);
        if (!span) return;
        spans.erase(ended->span);
        db_->run("UPDATE line_span SET end_ms = ? WHERE rowid = ?", {ended->at, *span});
    }
}

void MeetingStore::apply(const std::vector<LineEvent>& events, std::int64_t frame, const std::string& meeting,
                         SpanTable& spans) {
    if (events.empty()) return;
    // A rolled-back row id is handed out again by SQLite, so the table must not keep one.
    const SpanTable before = spans;
    try {
        db_->transaction([&] {
            for (const LineEvent& event : events) applyEvent(event, frame, meeting, spans);
        });
    } catch (...) {
        spans = before;
        throw;
    }
}

void MeetingStore::extend(const std::vector<std::int64_t>& spans, std::optional<std::int64_t> frame,
                          std::int64_t to) {
    db_->transaction([&] {
        if (frame) db_->run("UPDATE frame SET end_ms = ? WHERE id = ?", {to, *frame});
        for (const std::int64_t span : spans)
            db_->run("UPDATE line_span SET end_ms = ? WHERE rowid = ?", {to, span});
    });
}

std::int64_t MeetingStore::addSpeech(MeetingChannel channel, std::optional<std::int64_t> speaker,
                                     std::int64_t startMs, std::int64_t endMs, const std::string& text,
                                     const std::string& meeting) {
    return db_->insert(
        "INSERT INTO speech_segment (meeting_id, channel, speaker, start_ms, end_ms, text) VALUES (?, ?, ?, "
        "?, ?, ?)",
        {meeting, kMeetingChannelTexts.text(channel), speaker, startMs, endMs, text});
}

void MeetingStore::removeSpeech(std::int64_t speech) {
    db_->run("DELETE FROM speech_segment WHERE id = ?", {speech});
}

void MeetingStore::rename(const std::string& meeting, const std::string& title) {
    db_->run("UPDATE meeting SET title = ? WHERE id = ?", {trimmedOrNone(title), meeting});
}

void MeetingStore::nameSpeaker(std::int64_t speaker, const std::string& name, const std::string& meeting) {
    db_->run(
        "INSERT INTO speaker (meeting_id, idx, name) VALUES (?, ?, ?) ON CONFLICT (meeting_id, idx) "
        "DO UPDATE SET name = excluded.name",
        {meeting, speaker, trimmedOrNone(name)});
}

void MeetingStore::setSpeakers(const Speakers::Assignment& assignment, const std::string& meeting) {
    db_->transaction([&] {
        db_->run("DELETE FROM speaker WHERE meeting_id = ?", {meeting});
        db_->run("UPDATE speech_segment SET speaker = NULL WHERE meeting_id = ? AND channel = 'others'",
                 {meeting});
        for (std::int64_t number = 0; number < assignment.count; ++number) {
            db_->run("INSERT INTO speaker (meeting_id, idx) VALUES (?, ?)", {meeting, number});
        }
        for (const auto& [line, number] : assignment.lines) {
            db_->run(
                "UPDATE speech_segment SET speaker = ? WHERE id = ? AND meeting_id = ? AND channel = "
                "'others'",
                {number, line, meeting});
        }
    });
}

}  // namespace kessa

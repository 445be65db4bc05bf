// Deletion through a crash-safe purge, launch recovery, audio retention and the full-text check.
#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>
#include <system_error>

#include "KessaCore/Base/ConfinedRemoval.h"
#include "KessaCore/Base/Log.h"
#include "KessaCore/Meetings/Store/MeetingStore.h"

namespace kessa {
namespace fs = std::filesystem;

using Row = MeetingDatabase::Row;

std::vector<std::string> MeetingStore::pendingPurge() const {
    const auto values = db_->query("SELECT value FROM meta WHERE key = 'purge_pending'", {},
                                   [](const Row& row) { return row.text(0); });
    if (values.empty()) return {};
    const auto json = nlohmann::json::parse(values.front(), nullptr, false);
    if (!json.is_array()) return {};
    std::vector<std::string> ids;
    for (const auto& item : json) {
        if (!item.is_string()) return {};
        ids.push_back(item.get<std::string>());
    }
    return ids;
}

void MeetingStore::markPurge(const std::vector<std::string>& meetings) {
    std::set<std::string> ids(meetings.begin(), meetings.end());
    for (std::string& id : pendingPurge()) ids.insert(std::move(id));
    const nlohmann::json list(std::vector<std::string>(ids.begin(), ids.end()));
    db_->run(
        "INSERT INTO meta (key, value) VALUES ('purge_pending', ?) ON CONFLICT (key) DO UPDATE SET value = "
        "excluded.value",
        {list.dump()});
}

namespace {

// Folder removals of a purge and of recovery never fail the operation; what stays is logged.
void removeQuietly(const fs::path& root, const fs::path& path) {
    try {
        if (ConfinedRemoval::remove(root, path) == ConfinedRemoval::Outcome::refused)
            log("Kessa left " + path.string() + " alone: it lies behind a link out of the data folder.");
    } catch (const Error& error) {
        log(error.what());
    }
}

}  // namespace

void MeetingStore::removeMeetingFolder(const std::string& meeting) const {
    // Only a canonical id names a meeting folder: "", "." or ".." must never become a path to remove.
    if (!isMeetingID(meeting)) return;
    removeQuietly(folder_.parent_path(), folder_ / meeting);
}

void MeetingStore::purge(const std::vector<std::string>& meetings) {
    for (const std::string& id : meetings) {
        db_->transaction([&] {
            db_->run("DELETE FROM meeting WHERE id = ?", {id});
            db_->run(
                "DELETE FROM screen_line WHERE NOT EXISTS (SELECT 1 FROM line_span WHERE line_id = "
                "screen_line.id)");
        });
    }
    // Merging rewrites both indexes without the deleted entries.
    db_->execute("INSERT INTO said(said) VALUES ('optimize'); INSERT INTO seen(seen) VALUES ('optimize');");
    for (const std::string& id : meetings) removeMeetingFolder(id);
    // The list is cleared only once the log holds no trace of the deleted rows.
    const auto busy =
        db_->query("PRAGMA wal_checkpoint(TRUNCATE)", {}, [](const Row& row) { return row.int64(0); });
    if (!busy.empty() && busy.front() == 0) db_->run("DELETE FROM meta WHERE key = 'purge_pending'");
}

void MeetingStore::deleteMeetings(const std::vector<std::string>& meetings) {
    if (meetings.empty()) return;
    markPurge(meetings);
    purge(pendingPurge());
}

std::vector<std::string> MeetingStore::recover() {
    if (readOnly_) return {};
    const auto pending = pendingPurge();
    if (!pending.empty()) purge(pending);

    const auto crashed = db_->query("SELECT id FROM meeting WHERE state = 'recording'", {},
                                    [](const Row& row) { return row.text(0); });
    for (const std::string& id : crashed) {
        const auto last = db_->query(
            "SELECT MAX(m) FROM (SELECT MAX(end_ms) AS m FROM speech_segment WHERE meeting_id = ?1\n"
            "UNION ALL SELECT MAX(end_ms) FROM frame WHERE meeting_id = ?1 UNION ALL SELECT MAX(end_ms) FROM "
            "line_span "
            "WHERE meeting_id = ?1)",
            {id}, [](const Row& row) { return row.optionalInt(0); });
        const std::int64_t end = last.empty() ? 0 : last.front().value_or(0);
        db_->transaction([&] {
            addGap(GapReason::crashed, end, end, id);
            setState(MeetingState::processing, id, end);
        });
    }

    const auto known = db_->query("SELECT id FROM meeting", {}, [](const Row& row) { return row.text(0); });
    removeUnknownFolders(std::set<std::string>(known.begin(), known.end()), !pending.empty());
    return crashed;
}

void MeetingStore::removeUnknownFolders(const std::set<std::string>& known, bool purged) {
    std::vector<fs::path> unknown;
    std::error_code error;
    for (fs::directory_iterator it(folder_, error), end; !error && it != end; it.increment(error)) {
        std::error_code typeError;
        const bool isFolder = it->is_directory(typeError);
        if (typeError || !isFolder) continue;
        if (!known.contains(it->path().filename().string())) unknown.push_back(it->path());
    }
    if (unknown.empty()) return;
    // An empty database is more likely lost or recreated than truly empty: its folders hold the only
    // copy of those meetings' frames and audio, so they stay.
    if (known.empty() && !purged) {
        log("Kessa kept " + std::to_string(unknown.size()) +
            " meeting folders because the meetings database knows no meeting.");
        return;
    }
    for (const fs::path& path : unknown) removeQuietly(folder_.parent_path(), path);
}

std::vector<std::string> MeetingStore::dropAudio(RetentionPeriod period, Date now) {
    const auto cutoff = retentionCutoff(period, now);
    if (!cutoff) return {};
    std::vector<std::string> dropped;
    for (const MeetingRow& meeting : meetings()) {
        if (meeting.state != MeetingState::done || !(meeting.startedAt < *cutoff)) continue;
        if (!isMeetingID(meeting.id)) continue;
        const fs::path audioFolder = audio(meeting.id);
        ConfinedRemoval::Outcome outcome;
        try {
            outcome = ConfinedRemoval::remove(folder_.parent_path(), audioFolder);
        } catch (const Error& error) {
            throw Error("Could not remove the audio of meeting " + meeting.id + ": " + error.what());
        }
        // A meeting folder that is a link keeps its audio where the link points: nothing outside the
        // data folder is ours to delete.
        if (outcome == ConfinedRemoval::Outcome::refused)
            log("Kessa kept the audio of meeting " + meeting.id +
                ": its folder is a link out of the data folder.");
        if (outcome == ConfinedRemoval::Outcome::removed) dropped.push_back(meeting.id);
    }
    return dropped;
}

void MeetingStore::checkIntegrity() const {
    db_->execute(
        "INSERT INTO said(said, rank) VALUES ('integrity-check', 1); "
        "INSERT INTO seen(seen, rank) VALUES ('integrity-check', 1);");
}

}  // namespace kessa

#include "KessaCore/History/HistoryStore.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "KessaCore/Audio/WAV.h"
#include "KessaCore/Base/ConfinedRemoval.h"
#include "KessaCore/Base/Log.h"
#include "KessaCore/Base/PrivateFiles.h"
#include "KessaCore/Base/SystemError.h"

namespace kessa {
namespace fs = std::filesystem;

namespace {

// Two dictations in one second share a folder name only if they draw the same four hex digits.
constexpr int kFolderAttempts = 64;

std::string sentence(const std::string& what, const fs::path& path, const std::string& reason) {
    return what + " “" + path.string() + "”: " + reason + ".";
}

// Creates the folder only if nothing stands at its path yet; false when something does.
bool createFreshFolder(const fs::path& path) {
    if (::mkdir(path.c_str(), PrivateFiles::kFolderMode) != 0) {
        if (errno == EEXIST) return false;
        const int error = errno;
        throw SystemError(sentence("Could not create the folder", path, std::strerror(error)), error);
    }
    if (const int error = ::chmod(path.c_str(), PrivateFiles::kFolderMode) != 0 ? errno : 0)
        throw SystemError(sentence("Could not protect the folder", path, std::strerror(error)), error);
    return true;
}

constexpr const char* kBehindLink = "it lies behind a link out of the data folder";

// False when the folder lies behind a link out of the data folder and was left alone.
bool removeFolder(const fs::path& root, const fs::path& path) {
    switch (ConfinedRemoval::remove(root, path)) {
        case ConfinedRemoval::Outcome::removed:
            return true;
        case ConfinedRemoval::Outcome::absent:
            throw Error(sentence("Could not delete the recording", path, std::strerror(ENOENT)));
        case ConfinedRemoval::Outcome::refused:
            break;
    }
    return false;
}

}  // namespace

fs::path HistoryStore::folderFor(std::string_view id) const {
    if (!isValidID(id)) throw Failure::invalidID(std::string(id));
    return folder_ / std::string(id);
}

fs::path HistoryStore::save(const RecordingMeta& meta, std::span<const float> samples,
                            double sampleRate) const {
    fs::path recording = folderFor(meta.id);
    // Encode before touching the disk, so a refused recording leaves nothing behind.
    std::string audio = samples.empty() ? std::string() : WAV::encode(samples, sampleRate);
    PrivateFiles::makeDirectory(folder_);

    RecordingMeta record = meta;
    for (int attempt = 0; !createFreshFolder(recording); ++attempt) {
        if (attempt == kFolderAttempts)
            throw Error(
                sentence("Could not find a free folder for the recording", folder_, "every name was taken"));
        record.id = RecordingMeta::newID(meta.date);
        recording = folder_ / record.id;
    }
    try {
        if (!audio.empty()) PrivateFiles::write(audio, recording / "output.wav");
        PrivateFiles::write(record.toJSON(), recording / "meta.json");
    } catch (const Error&) {
        // A half-written recording (a full disk) would stay as an empty folder without a record.
        try {
            ConfinedRemoval::remove(folder_.parent_path(), recording);
        } catch (const Error& leftover) {
            log(leftover.what());
        }
        throw;
    }
    return recording;
}

std::vector<HistoryStore::Entry> HistoryStore::entries() const {
    std::error_code error;
    if (fs::status(folder_, error).type() == fs::file_type::not_found) return {};
    std::vector<Entry> found;
    auto fail = [&] {
        throw Error(sentence("Could not read the recordings folder", folder_, error.message()));
    };
    fs::directory_iterator it(folder_, error);
    if (error) fail();
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) fail();
        Entry entry{it->path(), std::nullopt};
        try {
            entry.record = RecordingMeta::fromJSON(PrivateFiles::read(entry.path / "meta.json"));
        } catch (const Error&) {
            // Missing, unreadable or malformed records are left out of the history without a word.
        }
        found.push_back(std::move(entry));
    }
    if (error) fail();
    return found;
}

// The records that name their own folder, newest first; equal dates keep the listing's order.
std::vector<RecordingMeta> HistoryStore::recordings(const std::vector<Entry>& entries) {
    std::vector<RecordingMeta> records;
    for (const Entry& entry : entries) {
        if (entry.record && entry.record->id == entry.path.filename().string())
            records.push_back(*entry.record);
    }
    std::stable_sort(records.begin(), records.end(),
                     [](const RecordingMeta& a, const RecordingMeta& b) { return a.date > b.date; });
    return records;
}

std::vector<RecordingMeta> HistoryStore::list() const {
    return recordings(entries());
}

fs::path HistoryStore::audioURL(std::string_view id) const {
    return folderFor(id) / "output.wav";
}

void HistoryStore::remove(std::string_view id) const {
    const fs::path path = folderFor(id);
    if (!removeFolder(folder_.parent_path(), path))
        throw Error(sentence("Could not delete the recording", path, kBehindLink));
}

std::int64_t HistoryStore::prune(RetentionPeriod keeping, RecordingMeta::Date now) const {
    auto cutoff = retentionCutoff(keeping, now);
    if (!cutoff) return 0;

    const std::vector<Entry> all = entries();
    std::int64_t removed = 0;
    for (const RecordingMeta& record : recordings(all)) {
        if (record.date >= *cutoff) continue;
        // A refused folder is logged, not thrown: a failed prune would keep the program from starting.
        if (!removeFolder(folder_.parent_path(), folderFor(record.id))) {
            log("Kessa kept the recording " + record.id + ": " + kBehindLink + ".");
            continue;
        }
        ++removed;
    }

    // A folder without a readable record (a save that failed half-way, a damaged file) would otherwise
    // keep its audio for ever; the date in its name says how old it is.
    for (const Entry& entry : all) {
        if (entry.record) continue;
        std::string name = entry.path.filename().string();
        auto named = RecordingMeta::dateInID(name);
        std::error_code error;
        if (!named || *named >= *cutoff || !fs::is_directory(fs::symlink_status(entry.path, error))) continue;
        if (!removeFolder(folder_.parent_path(), entry.path)) {
            log("Kessa kept the recording folder " + name + ": " + kBehindLink + ".");
            continue;
        }
        log("Kessa removed the expired recording folder " + name + ", whose record could not be read.");
        ++removed;
    }
    return removed;
}

}  // namespace kessa

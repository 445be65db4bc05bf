// The dictation history on disk: one folder per dictation in the data folder's "recordings" folder,
// named by the record's identifier and holding "meta.json" and, when there was audio, "output.wav".
// Holds no state; every operation goes to the file system and may run on any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "KessaCore/Base/Error.h"
#include "KessaCore/History/RecordingMeta.h"
#include "KessaCore/Model/KessaHome.h"
#include "KessaCore/Model/RetentionPeriod.h"

namespace kessa {

class HistoryStore {
  public:
    // The store's own error: an identifier that cannot name a recording folder.
    class Failure : public Error {
      public:
        enum class Kind { invalidID };

        static Failure invalidID(std::string id) { return Failure(Kind::invalidID, std::move(id)); }
        Kind kind() const { return kind_; }
        const std::string& identifier() const { return identifier_; }

      private:
        Failure(Kind kind, std::string id)
            : Error("\"" + id + "\" does not name a recording."), kind_(kind), identifier_(std::move(id)) {}
        Kind kind_;
        std::string identifier_;
    };

    explicit HistoryStore(const KessaHome& home) : folder_(home.recordings()) {}

    const std::filesystem::path& folder() const { return folder_; }

    // Writes "output.wav" (only when there are samples) and "meta.json" into a new private folder and
    // returns it. An existing folder is never reused: when the record's identifier is taken, the record
    // is saved under a fresh identifier for its date, which is the returned folder's name.
    std::filesystem::path save(const RecordingMeta& meta, std::span<const float> samples,
                               double sampleRate) const;

    // Every readable record whose identifier equals its folder's name, newest first (a stable sort).
    // A missing recordings folder is an empty history; a folder that cannot be read throws Error.
    std::vector<RecordingMeta> list() const;

    // Where the recording's audio lies; the file may not exist. Throws Failure for an invalid identifier.
    std::filesystem::path audioURL(std::string_view id) const;

    // Removes one recording's folder with everything in it; a missing folder throws Error.
    void remove(std::string_view id) const;

    // Removes the recordings dated strictly before now minus the period, and returns how many. Folders
    // whose record cannot be read are removed by the date in their name. forever touches nothing.
    std::int64_t prune(RetentionPeriod keeping, RecordingMeta::Date now) const;

    // Whether a text may name a recording folder: not empty, not "." or "..", no "/" and no NUL.
    static bool isValidID(std::string_view id) {
        return !id.empty() && id != "." && id != ".." && id.find('/') == std::string_view::npos &&
               id.find('\0') == std::string_view::npos;
    }

  private:
    struct Entry {
        std::filesystem::path path;
        std::optional<RecordingMeta> record;  // nothing when "meta.json" cannot be read
    };
    std::vector<Entry> entries() const;
    static std::vector<RecordingMeta> recordings(const std::vector<Entry>& entries);
    std::filesystem::path folderFor(std::string_view id) const;

    std::filesystem::path folder_;
};

}  // namespace kessa

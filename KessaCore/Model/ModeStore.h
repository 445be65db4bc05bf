// The user's modes, one JSON file per mode in the data folder's "modes". Loading seeds the built-in
// modes the first time and when a later version adds some; an unreadable file is handed back, never
// fatal. A key only ever names a file inside the folder, and saving never replaces another mode's file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KessaCore/Model/KessaHome.h"
#include "KessaCore/Model/Mode.h"

namespace kessa {

class ModeStore {
  public:
    struct Seed {
        int version;
        std::vector<std::string> keys;
    };
    // Built-in keys by the version that first offered them.
    static const std::vector<Seed>& seeds();
    static constexpr std::string_view kMarkerName = ".seeded";

    struct Loaded {
        std::vector<Mode> modes;  // in name order
        std::vector<std::filesystem::path> unreadable;
    };

    explicit ModeStore(const KessaHome& home) : folder_(home.modes()) {}

    const std::filesystem::path& folder() const { return folder_; }

    // Creates the folder, seeds, then reads every mode file. Throws Error for folder, listing and
    // seeding failures; a file that cannot be read or decoded goes to `unreadable` instead.
    Loaded load() const;
    // Writes the mode's file atomically at 0600. Throws Error, also when that file holds another mode
    // or a mode that cannot be read (it is never replaced).
    void save(const Mode& mode) const;
    // Deletes the key's file; a missing file, or one that holds another mode, throws Error.
    void remove(const std::string& key) const;

    // A key for a new mode named `name` that no existing mode has and whose file no existing mode uses.
    static std::string newKey(std::string_view name, const std::vector<Mode>& existing);

    // Letters, numbers, "-" and "_" of the key stay; every other character becomes "-".
    static std::string fileStem(std::string_view key);
    // The key's file in the folder; throws Error when the key gives no usable file name.
    std::filesystem::path file(std::string_view key) const;
    // The folder's "*.json" entries in code-point order of their names.
    std::vector<std::filesystem::path> jsonFiles() const;
    void seed() const;

  private:
    // The mode stored at `path`; throws Error when it cannot be read or decoded.
    static Mode readMode(const std::filesystem::path& path);
    // Throws Error unless `target` is missing or holds the mode with `key`.
    static void requireOwnFile(const std::filesystem::path& target, const std::string& key,
                               std::string_view action);

    std::filesystem::path folder_;
};

// The mode for a dictation: the first (in list order) that a page address activates, else the first
// naming the front application (any letter case), else the active key's mode, else the first.
std::optional<Mode> mode(const std::vector<Mode>& modes, std::string_view activeKey,
                         std::optional<std::string_view> frontAppName, std::optional<std::string_view> url);

}  // namespace kessa

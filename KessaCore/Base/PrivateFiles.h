// The one way the program creates its folders (owner-only, 0700) and writes its files
// (atomic replacement; the content is never readable by others, not even for a moment).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kessa {

struct PrivateFiles {
    static constexpr unsigned kFolderMode = 0700;
    static constexpr unsigned kFileMode = 0600;

    // Creates the folder and any missing parents at 0700, then sets 0700 on the folder itself
    // (tightening one that existed). Throws Error when a file stands in the way or a parent is not writable.
    static void makeDirectory(const std::filesystem::path& folder);

    // Writes bytes to a 0600 temporary file beside the target, syncs it and renames it over the target.
    static void write(std::string_view bytes, const std::filesystem::path& file);

    // A file or folder found open to others (a copy, an older version, another tool) is made 0600 or
    // 0700 again; a link is left alone, and so is what it points to. Never throws: a failure is logged.
    static void tighten(const std::filesystem::path& path);
    // tighten() on a folder and everything below it, never through a link.
    static void tightenTree(const std::filesystem::path& folder);

    // Reads a whole file; throws Error when it cannot be read.
    static std::string read(const std::filesystem::path& file);
};

}  // namespace kessa

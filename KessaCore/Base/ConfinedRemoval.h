// Removes a file, a link or a whole folder that lies inside a root folder without ever leaving it: each
// folder on the way is opened below the root's descriptor and never through a link, a link is removed
// itself and never what it points to, and a target behind a linked folder is refused.
#pragma once

#include <filesystem>

namespace kessa {

struct ConfinedRemoval {
    enum class Outcome {
        removed,
        // Nothing stood at the path.
        absent,
        // A folder between the root and the target is a link (or no folder): nothing was touched.
        refused,
    };

    // `target` must lie lexically below `root` ("..", "." and the root itself are refused). Throws Error
    // when something that was found cannot be removed; a tree is removed as far as it can be first.
    static Outcome remove(const std::filesystem::path& root, const std::filesystem::path& target);
};

}  // namespace kessa

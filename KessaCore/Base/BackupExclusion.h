// Marks a folder as excluded from, or included in, the user's backups. On Linux this is the
// extended attribute "user.xdg.robots.backup" ("false" = do not back up); where the file system
// keeps no user attributes, marking does nothing.
#pragma once

#include <filesystem>

namespace kessa {

class BackupExclusion {
  public:
    virtual ~BackupExclusion() = default;
    // Throws Error when the mark cannot be written on a file system that supports it.
    virtual void setExcluded(const std::filesystem::path& path, bool excluded) const = 0;

    // The platform's own marking.
    static const BackupExclusion& platform();
};

// The Linux marking through extended attributes.
class XattrBackupExclusion : public BackupExclusion {
  public:
    static constexpr const char* kAttribute = "user.xdg.robots.backup";
    void setExcluded(const std::filesystem::path& path, bool excluded) const override;
};

}  // namespace kessa

#include "KessaCore/Base/BackupExclusion.h"

#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "KessaCore/Base/Error.h"

namespace kessa {

const BackupExclusion& BackupExclusion::platform() {
    static const XattrBackupExclusion exclusion;
    return exclusion;
}

void XattrBackupExclusion::setExcluded(const std::filesystem::path& path, bool excluded) const {
    // The attribute answers "may this be backed up?".
    const std::string_view value = excluded ? "false" : "true";
    if (::setxattr(path.c_str(), kAttribute, value.data(), value.size(), 0) == 0) return;
    if (errno == ENOTSUP || errno == EOPNOTSUPP) return;  // no user attributes here: nothing to mark
    throw Error("Could not mark “" + path.string() + "” for backups: " + std::strerror(errno) + ".");
}

}  // namespace kessa

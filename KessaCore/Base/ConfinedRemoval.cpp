#include "KessaCore/Base/ConfinedRemoval.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "KessaCore/Base/Error.h"
#include "KessaCore/Base/FileDescriptor.h"

namespace kessa {
namespace fs = std::filesystem;

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

int removeEntry(int parent, const char* name);

// Removes everything inside the open folder; the first error number, 0 when all of it went.
int emptyFolder(int folder) {
    const int copy = ::dup(folder);
    if (copy < 0) return errno;
    DIR* listing = ::fdopendir(copy);
    if (!listing) {
        const int error = errno;
        ::close(copy);
        return error;
    }
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    int first = errno;
    ::closedir(listing);
    for (const std::string& name : names) {
        const int error = removeEntry(folder, name.c_str());
        if (first == 0) first = error;
    }
    return first;
}

// A folder is opened without following a link, so a link found anywhere in the tree is only unlinked.
int removeEntry(int parent, const char* name) {
    struct stat info {};
    if (::fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? 0 : errno;
    if (!S_ISDIR(info.st_mode)) return ::unlinkat(parent, name, 0) == 0 || errno == ENOENT ? 0 : errno;
    const FileDescriptor child(::openat(parent, name, kFolderFlags));
    if (child.get() < 0) return errno == ENOENT ? 0 : errno;
    int first = emptyFolder(child.get());
    if (::unlinkat(parent, name, AT_REMOVEDIR) != 0 && errno != ENOENT && first == 0) first = errno;
    return first;
}

[[noreturn]] void fail(const fs::path& target, int error) {
    throw Error("Could not remove “" + target.string() + "”: " + std::strerror(error) + ".");
}

}  // namespace

ConfinedRemoval::Outcome ConfinedRemoval::remove(const fs::path& root, const fs::path& target) {
    const fs::path relative = target.lexically_normal().lexically_relative(root.lexically_normal());
    std::vector<std::string> names;
    for (const fs::path& part : relative) {
        const std::string name = part.string();
        if (name.empty() || name == ".") continue;
        if (name == "..") return Outcome::refused;
        names.push_back(name);
    }
    if (names.empty()) return Outcome::refused;

    // The root itself may be reached through a link: it is where the user keeps the data folder.
    FileDescriptor folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) {
        if (errno == ENOENT) return Outcome::absent;
        fail(target, errno);
    }
    for (size_t i = 0; i + 1 < names.size(); ++i) {
        FileDescriptor next(::openat(folder.get(), names[i].c_str(), kFolderFlags));
        if (next.get() < 0) {
            if (errno == ENOENT) return Outcome::absent;
            if (errno == ELOOP || errno == ENOTDIR) return Outcome::refused;
            fail(target, errno);
        }
        folder = std::move(next);
    }
    struct stat info {};
    if (::fstatat(folder.get(), names.back().c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return Outcome::absent;
        fail(target, errno);
    }
    if (const int error = removeEntry(folder.get(), names.back().c_str()); error != 0) fail(target, error);
    return Outcome::removed;
}

}  // namespace kessa

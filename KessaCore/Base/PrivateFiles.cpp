#include "KessaCore/Base/PrivateFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "KessaCore/Base/Error.h"
#include "KessaCore/Base/FileDescriptor.h"
#include "KessaCore/Base/Log.h"
#include "KessaCore/Base/SystemError.h"

namespace kessa {
namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& what, const fs::path& path, int error) {
    throw SystemError(what + " “" + path.string() + "”: " + std::strerror(error) + ".", error);
}

}  // namespace

void PrivateFiles::makeDirectory(const fs::path& folder) {
    fs::path target = folder.lexically_normal();
    if (target.has_relative_path() && !target.has_filename()) target = target.parent_path();
    std::vector<fs::path> missing;
    for (fs::path p = target; !p.empty(); p = p.parent_path()) {
        struct stat info {};
        if (::stat(p.c_str(), &info) == 0) break;
        if (errno != ENOENT) fail("Could not create the folder", p, errno);
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), kFolderMode) != 0 && errno != EEXIST) {
            fail("Could not create the folder", *it, errno);
        }
    }
    struct stat info {};
    if (::stat(target.c_str(), &info) != 0) fail("Could not create the folder", target, errno);
    if (!S_ISDIR(info.st_mode)) fail("Could not create the folder", target, EEXIST);
    if (::chmod(target.c_str(), kFolderMode) != 0) fail("Could not protect the folder", target, errno);
}

void PrivateFiles::write(std::string_view bytes, const fs::path& file) {
    fs::path folder = file.parent_path();
    if (folder.empty()) folder = ".";
    std::string pattern = (folder / ("." + file.filename().string() + ".XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkstemp creates the file at 0600, so the content is private from the first byte.
    FileDescriptor fd(::mkstemp(name.data()));
    if (fd.get() < 0) fail("Could not write", file, errno);
    const fs::path temporary(name.data());
    auto abandon = [&](int error) {
        ::unlink(temporary.c_str());
        fail("Could not write", file, error);
    };
    if (::fchmod(fd.get(), kFileMode) != 0) abandon(errno);
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            abandon(errno);
        }
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd.get()) != 0) abandon(errno);
    if (::close(fd.release()) != 0) abandon(errno);
    if (::rename(temporary.c_str(), file.c_str()) != 0) abandon(errno);
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY));
    if (dir.get() >= 0) ::fsync(dir.get());
    if (::chmod(file.c_str(), kFileMode) != 0) fail("Could not protect", file, errno);
}

void PrivateFiles::tighten(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || S_ISLNK(info.st_mode)) return;
    if ((info.st_mode & 077) == 0) return;
    const unsigned mode = S_ISDIR(info.st_mode) ? kFolderMode : kFileMode;
    if (::chmod(path.c_str(), mode) != 0)
        log("Kessa could not protect “" + path.string() + "”: " + std::strerror(errno) + ".");
}

void PrivateFiles::tightenTree(const fs::path& folder) {
    tighten(folder);
    std::error_code error;
    // The iterator does not enter a linked folder; tighten() skips the link itself.
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error),
         end;
         !error && it != end; it.increment(error))
        tighten(it->path());
}

std::string PrivateFiles::read(const fs::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) fail("Could not read", file, errno);
    if (S_ISDIR(info.st_mode)) fail("Could not read", file, EISDIR);
    std::ifstream in(file, std::ios::binary);
    if (!in) fail("Could not read", file, errno ? errno : ENOENT);
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad()) fail("Could not read", file, EIO);
    return content.str();
}

}  // namespace kessa

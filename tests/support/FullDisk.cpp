// A full disk below one folder, for the process this library is preloaded into (LD_PRELOAD), with no
// mount and no root: every write that would add bytes to a file below $KESSA_FULL_DISK fails with
// ENOSPC, as the kernel fails it on a full file system, and the file system there reports no free
// block. Reads, renames, folder creation and writes elsewhere go on as usual.
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

namespace {

const char* fullFolder() {
    static const char* folder = getenv("KESSA_FULL_DISK");
    return folder && *folder ? folder : nullptr;
}

bool below(const char* path) {
    const char* folder = fullFolder();
    if (!folder || !path) return false;
    const size_t length = strlen(folder);
    return strncmp(path, folder, length) == 0 && (path[length] == '/' || path[length] == '\0');
}

bool pathBelow(const char* path) {
    char resolved[PATH_MAX];
    return below(realpath(path, resolved) ? resolved : path);
}

bool descriptorBelow(int descriptor) {
    if (!fullFolder()) return false;
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
    char target[PATH_MAX];
    const ssize_t length = readlink(link, target, sizeof target - 1);
    if (length <= 0) return false;
    target[length] = '\0';
    return below(target);
}

template <typename Function>
Function real(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

bool refused(int descriptor, size_t bytes) {
    if (bytes == 0 || !descriptorBelow(descriptor)) return false;
    errno = ENOSPC;
    return true;
}

size_t total(const struct iovec* parts, int count) {
    size_t bytes = 0;
    for (int i = 0; i < count; ++i) bytes += parts[i].iov_len;
    return bytes;
}

template <typename Info>
void noRoom(Info* info) {
    info->f_bfree = 0;
    info->f_bavail = 0;
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* buffer, size_t bytes) {
    static const auto next = real<ssize_t (*)(int, const void*, size_t)>("write");
    return refused(fd, bytes) ? -1 : next(fd, buffer, bytes);
}

ssize_t pwrite(int fd, const void* buffer, size_t bytes, off_t at) {
    static const auto next = real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    return refused(fd, bytes) ? -1 : next(fd, buffer, bytes, at);
}

ssize_t pwrite64(int fd, const void* buffer, size_t bytes, off64_t at) {
    static const auto next = real<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
    return refused(fd, bytes) ? -1 : next(fd, buffer, bytes, at);
}

ssize_t writev(int fd, const struct iovec* parts, int count) {
    static const auto next = real<ssize_t (*)(int, const struct iovec*, int)>("writev");
    return refused(fd, total(parts, count)) ? -1 : next(fd, parts, count);
}

ssize_t pwritev(int fd, const struct iovec* parts, int count, off_t at) {
    static const auto next = real<ssize_t (*)(int, const struct iovec*, int, off_t)>("pwritev");
    return refused(fd, total(parts, count)) ? -1 : next(fd, parts, count, at);
}

int fallocate(int fd, int mode, off_t at, off_t length) {
    static const auto next = real<int (*)(int, int, off_t, off_t)>("fallocate");
    return refused(fd, static_cast<size_t>(length)) ? -1 : next(fd, mode, at, length);
}

int fallocate64(int fd, int mode, off64_t at, off64_t length) {
    static const auto next = real<int (*)(int, int, off64_t, off64_t)>("fallocate64");
    return refused(fd, static_cast<size_t>(length)) ? -1 : next(fd, mode, at, length);
}

// These two answer with the error rather than setting errno.
int posix_fallocate(int fd, off_t at, off_t length) {
    static const auto next = real<int (*)(int, off_t, off_t)>("posix_fallocate");
    return refused(fd, static_cast<size_t>(length)) ? ENOSPC : next(fd, at, length);
}

int posix_fallocate64(int fd, off64_t at, off64_t length) {
    static const auto next = real<int (*)(int, off64_t, off64_t)>("posix_fallocate64");
    return refused(fd, static_cast<size_t>(length)) ? ENOSPC : next(fd, at, length);
}

int statvfs(const char* path, struct statvfs* info) {
    static const auto next = real<int (*)(const char*, struct statvfs*)>("statvfs");
    const int result = next(path, info);
    if (result == 0 && pathBelow(path)) noRoom(info);
    return result;
}

int statvfs64(const char* path, struct statvfs64* info) {
    static const auto next = real<int (*)(const char*, struct statvfs64*)>("statvfs64");
    const int result = next(path, info);
    if (result == 0 && pathBelow(path)) noRoom(info);
    return result;
}

int fstatvfs(int fd, struct statvfs* info) {
    static const auto next = real<int (*)(int, struct statvfs*)>("fstatvfs");
    const int result = next(fd, info);
    if (result == 0 && descriptorBelow(fd)) noRoom(info);
    return result;
}

int fstatvfs64(int fd, struct statvfs64* info) {
    static const auto next = real<int (*)(int, struct statvfs64*)>("fstatvfs64");
    const int result = next(fd, info);
    if (result == 0 && descriptorBelow(fd)) noRoom(info);
    return result;
}

int statfs(const char* path, struct statfs* info) {
    static const auto next = real<int (*)(const char*, struct statfs*)>("statfs");
    const int result = next(path, info);
    if (result == 0 && pathBelow(path)) noRoom(info);
    return result;
}

int statfs64(const char* path, struct statfs64* info) {
    static const auto next = real<int (*)(const char*, struct statfs64*)>("statfs64");
    const int result = next(path, info);
    if (result == 0 && pathBelow(path)) noRoom(info);
    return result;
}

}  // extern "C"

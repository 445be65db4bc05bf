// An open file descriptor, closed when the owner goes; -1 holds nothing.
#pragma once

#include <unistd.h>

#include <utility>

namespace kessa {

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }

    int get() const { return fd_; }
    // Hands the descriptor over without closing it.
    int release() { return std::exchange(fd_, -1); }

  private:
    int fd_;
};

}  // namespace kessa

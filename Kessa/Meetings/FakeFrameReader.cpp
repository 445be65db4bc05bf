#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "Kessa/Meetings/FrameReader.h"

namespace kessa {

void FakeFrameReader::write(const FramePicture& picture, const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::string text = std::to_string(picture.width) + "x" + std::to_string(picture.height) + "\n";
    const bool whole = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (!whole) return;
    std::lock_guard lock(mutex_);
    written_.push_back(path);
}

}  // namespace kessa

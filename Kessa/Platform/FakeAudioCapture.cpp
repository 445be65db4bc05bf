#include "Kessa/Platform/FakeAudioCapture.h"

namespace kessa {

AudioCapture::Listing FakeAudioCapture::list() {
    if (listRefusal) throw *listRefusal;
    return listing;
}

void FakeAudioCapture::start(const std::string& source, Chunk chunk) {
    if (startRefusal) throw *startRefusal;
    std::lock_guard guard(lock_);
    source_ = source;
    chunk_ = std::move(chunk);
}

void FakeAudioCapture::stop() {
    std::lock_guard guard(lock_);
    source_.reset();
    chunk_ = nullptr;
}

std::optional<std::string> FakeAudioCapture::recordingSource() {
    std::lock_guard guard(lock_);
    return source_;
}

bool FakeAudioCapture::feed(std::span<const float> samples) {
    // Held while the chunk runs, as the server's loop lock is: stop() waits for a chunk in flight.
    std::lock_guard guard(lock_);
    if (!chunk_) return false;
    chunk_(samples);
    return true;
}

}  // namespace kessa

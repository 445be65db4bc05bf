#include "Kessa/Platform/FakeWindowSystem.h"

#include "KessaCore/Base/Error.h"

namespace kessa {

std::vector<ClientWindow> FakeWindowSystem::clientWindows() {
    std::lock_guard lock(mutex_);
    return windows;
}

std::optional<ClientWindow> FakeWindowSystem::window(uint32_t windowID) {
    std::lock_guard lock(mutex_);
    for (const ClientWindow& window : windows) {
        if (window.windowID == windowID) return window;
    }
    return std::nullopt;
}

std::unique_ptr<WindowStream> FakeWindowSystem::stream(uint32_t windowID, WindowStream::Events events) {
    {
        std::lock_guard lock(mutex_);
        if (streamFailure) throw Error(*streamFailure);
    }
    return std::make_unique<FakeWindowStream>(*this, windowID, std::move(events));
}

FakeWindowStream* FakeWindowSystem::running(uint32_t windowID) {
    std::lock_guard lock(mutex_);
    auto found = running_.find(windowID);
    return found == running_.end() ? nullptr : found->second;
}

int FakeWindowSystem::started() const {
    std::lock_guard lock(mutex_);
    return started_;
}

FakeWindowStream::FakeWindowStream(FakeWindowSystem& owner, uint32_t windowID, Events events)
    : owner_(owner), windowID_(windowID), events_(std::move(events)) {
    std::lock_guard lock(owner_.mutex_);
    owner_.running_[windowID_] = this;
    ++owner_.started_;
}

FakeWindowStream::~FakeWindowStream() {
    stop();
}

void FakeWindowStream::stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    std::lock_guard lock(owner_.mutex_);
    auto found = owner_.running_.find(windowID_);
    if (found != owner_.running_.end() && found->second == this) owner_.running_.erase(found);
}

bool FakeWindowStream::isStopped() const {
    std::lock_guard lock(mutex_);
    return stopped_;
}

void FakeWindowStream::pixels(std::span<const std::uint8_t> bgra, int width, int height, std::uint64_t host,
                              size_t bytesPerRow) {
    std::lock_guard lock(mutex_);
    if (stopped_ || !events_.onPixels) return;
    events_.onPixels(bgra, width, height, bytesPerRow == 0 ? static_cast<size_t>(width) * 4 : bytesPerRow,
                     host);
}

void FakeWindowStream::idle(std::uint64_t host) {
    std::lock_guard lock(mutex_);
    if (!stopped_ && events_.onIdle) events_.onIdle(host);
}

void FakeWindowStream::suspended(std::uint64_t host) {
    std::lock_guard lock(mutex_);
    if (!stopped_ && events_.onSuspended) events_.onSuspended(host);
}

void FakeWindowStream::stopped(const std::string& error) {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    stopped_ = true;
    if (events_.onStopped) events_.onStopped(error);
}

}  // namespace kessa

// A window system for tests: a list of windows the test sets, and streams whose events the test
// pushes on its own thread.
#pragma once

#include <map>
#include <mutex>

#include "Kessa/Platform/WindowSystem.h"

namespace kessa {

class FakeWindowStream;

class FakeWindowSystem final : public WindowSystem {
  public:
    std::vector<ClientWindow> windows;
    // When set, stream() throws kessa::Error with this sentence.
    std::optional<std::string> streamFailure;

    std::vector<ClientWindow> clientWindows() override;
    std::optional<ClientWindow> window(uint32_t windowID) override;
    std::unique_ptr<WindowStream> stream(uint32_t windowID, WindowStream::Events events) override;

    // The running stream of the window, none when it was not started or has been stopped.
    FakeWindowStream* running(uint32_t windowID);
    // How many streams were started so far.
    int started() const;

  private:
    friend class FakeWindowStream;
    mutable std::mutex mutex_;
    std::map<uint32_t, FakeWindowStream*> running_;
    int started_ = 0;
};

class FakeWindowStream final : public WindowStream {
  public:
    FakeWindowStream(FakeWindowSystem& owner, uint32_t windowID, Events events);
    ~FakeWindowStream() override;
    void stop() override;

    // Each delivers the event at once on the calling thread, unless the stream was stopped.
    // `bytesPerRow` 0 means width × 4.
    void pixels(std::span<const std::uint8_t> bgra, int width, int height, std::uint64_t host,
                size_t bytesPerRow = 0);
    void idle(std::uint64_t host);
    void suspended(std::uint64_t host);
    void stopped(const std::string& error);

    bool isStopped() const;

  private:
    FakeWindowSystem& owner_;
    uint32_t windowID_;
    Events events_;
    // Held while an event is delivered, so that no event comes after stop() returns; a callback may
    // stop its own stream.
    mutable std::recursive_mutex mutex_;
    bool stopped_ = false;
};

}  // namespace kessa

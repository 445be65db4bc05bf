// Waits for the sound server after a recording lost it: asks whether it answers again half a second
// later, then a little less often, at most a second apart, for as long as it is waiting, and calls
// back once when it does. Main thread only.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

class QTimer;

namespace kessa {

class SoundServer;

class SoundReturn {
  public:
    using Reachable = std::function<bool()>;
    static constexpr std::chrono::milliseconds kFirstLook{500};
    static constexpr std::chrono::milliseconds kLongestWait{1000};

    explicit SoundReturn(Reachable reachable, std::chrono::milliseconds first = kFirstLook,
                         std::chrono::milliseconds longest = kLongestWait);
    ~SoundReturn();
    SoundReturn(const SoundReturn&) = delete;
    SoundReturn& operator=(const SoundReturn&) = delete;

    // Starts waiting; `back` runs on the main thread once the server answers. A call while waiting
    // only replaces `back`, it does not start the pace over.
    void await(std::function<void()> back);
    // Stops waiting; `back` is not called.
    void cancel();
    bool waiting() const;

    // Whether the server lists its sources.
    static bool reachable(SoundServer& server);

  private:
    void look();

    Reachable reachable_;
    std::chrono::milliseconds first_;
    std::chrono::milliseconds longest_;
    std::chrono::milliseconds wait_{0};
    std::function<void()> back_;
    std::unique_ptr<QTimer> timer_;
};

}  // namespace kessa

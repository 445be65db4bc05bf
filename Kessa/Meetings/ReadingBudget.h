// How much processor time reading frames may take: averaged over a sliding minute, at most half of
// one core. A dense page that keeps changing would otherwise keep a core busy for the whole meeting.
#pragma once

#include <chrono>
#include <deque>

namespace kessa {

class ReadingBudget {
  public:
    using Clock = std::chrono::steady_clock;
    using Seconds = std::chrono::duration<double>;

    static constexpr Seconds kWindow{60.0};
    static constexpr double kShare = 0.5;

    explicit ReadingBudget(Seconds window = kWindow, double share = kShare)
        : window_(window), share_(share) {}

    // A read that ended at `at` and took `cpu` of processor time.
    void spent(Seconds cpu, Clock::time_point at);
    // How long the next read must wait so that, costing what the last one did, it keeps the window
    // within the budget: zero when it may run now.
    Seconds wait(Clock::time_point now);
    // Processor time spent within the window that ends now.
    Seconds used(Clock::time_point now);

  private:
    struct Read {
        Clock::time_point at;
        Seconds cpu;
    };
    void forget(Clock::time_point now);

    Seconds window_;
    double share_;
    std::deque<Read> reads_;
};

// The processor time the calling thread has used so far.
ReadingBudget::Seconds threadCPUTime();

}  // namespace kessa

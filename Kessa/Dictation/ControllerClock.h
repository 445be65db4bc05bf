// The dictation controller's time: the monotonic clock it reads and the timers it sets (close the
// card, apply the output change). The system one is the steady clock with precise Qt timers on the
// main thread; tests use a clock they advance by hand.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace kessa {

class ControllerClock {
  public:
    using Clock = std::chrono::steady_clock;

    class Timer {
      public:
        virtual ~Timer() = default;
        // After this the timer's work never runs; destroying the timer cancels it too.
        virtual void cancel() = 0;
    };

    ControllerClock() = default;
    ControllerClock(const ControllerClock&) = delete;
    ControllerClock& operator=(const ControllerClock&) = delete;
    virtual ~ControllerClock() = default;

    virtual Clock::time_point now() const = 0;
    // Runs work on the main thread once delay has passed, unless the timer is cancelled or gone.
    virtual std::unique_ptr<Timer> after(std::chrono::milliseconds delay, std::function<void()> work) = 0;

    static ControllerClock& system();
};

}  // namespace kessa

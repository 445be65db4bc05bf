// Where the engine life cycle runs its work: continuations on the one thread that owns the engines
// (the main thread), long work on other threads, and cancellable timers on a clock that keeps
// counting while the computer sleeps. Tests script all three.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace kessa {

class EngineScheduler {
  public:
    class Timer {
      public:
        virtual ~Timer() = default;
        // After this the timer's work never runs.
        virtual void cancel() = 0;
    };

    virtual ~EngineScheduler() = default;
    // Runs work later on the owning thread, in the order posted.
    virtual void onMain(std::function<void()> work) = 0;
    // Runs work on another thread; it hands its results back with onMain.
    virtual void inBackground(std::function<void()> work) = 0;
    // Runs work on the owning thread once delay has passed, unless cancelled first.
    virtual std::unique_ptr<Timer> after(std::chrono::seconds delay, std::function<void()> work) = 0;
};

// A scheduler of its own threads: the owning thread is one serial worker, timers count on the
// boot-time clock (suspend included). For programs without an interface toolkit's main loop.
std::unique_ptr<EngineScheduler> makeThreadedEngineScheduler();

}  // namespace kessa

// One persistent set of worker threads for the model's loops. Work is handed out in small chunks taken
// from a shared counter, so a worker that the system pre-empts holds up one chunk, not a fixed share.
// An automatic pool has a worker for every usable processor and plans its loops beside what other
// programs run (automaticPlan()): the team, and whether its workers spin between loops or sleep.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "Kessa/Engines/LanguageModel/ProcessorLoad.h"

namespace kessa {

class ThreadPool {
  public:
    // `threads` counts the calling thread too and is kept whatever the load; 0 makes an automatic pool.
    explicit ThreadPool(int threads = 0);
    // A pool of up to `most` threads planned by `fit(most)`, asked at most once a window
    // (LoadWatcher::kShortestWindow) before a loop; the workers outside its team sleep.
    ThreadPool(int most, std::function<TeamPlan(int)> fit);
    // The most an automatic pool uses: the processors this process may use (see usableProcessors()).
    static int defaultThreads();
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // The team the next loop gets, as last fitted.
    int threads() const { return team_.load(std::memory_order_relaxed); }
    bool automatic() const { return automatic_; }
    // Calls work(begin, end) for consecutive chunks of [0, count), on the workers and the calling thread,
    // and returns once every chunk is done. One loop runs at a time; work must not start another.
    void parallelFor(int count, int chunk, const std::function<void(int, int)>& work);

  private:
    void workerLoop(int index);
    void runChunks();
    // An automatic pool's plan for the next loop, from the load; the caller's, between loops.
    void fitTeam();

    const bool automatic_;
    const std::function<TeamPlan(int)> fit_;
    std::vector<std::thread> workers_;
    // Workers 1 … team - 1 take part in loops; the caller is the team's first. Changed by the caller
    // between loops only.
    std::atomic<int> team_{1};
    // How long a thread of the team looks for the next loop, or for the others to finish, before it
    // sleeps or yields.
    std::atomic<int> spins_;
    std::chrono::steady_clock::time_point nextLook_;
    std::mutex callerMutex_;
    // The loop in hand; written by the caller before it opens the loop.
    const std::function<void(int, int)>* work_ = nullptr;
    int count_ = 0;
    int chunk_ = 1;
    int chunks_ = 0;
    // Odd while a loop is open. The counters each have a cache line of their own: every worker writes
    // them while the caller polls.
    alignas(64) std::atomic<uint64_t> generation_{0};
    alignas(64) std::atomic<int> next_{0};
    alignas(64) std::atomic<int> done_{0};
    alignas(64) std::atomic<int> visitors_{0};
    // Workers that found no loop for a while sleep here.
    alignas(64) std::atomic<int> sleepers_{0};
    std::atomic<bool> stopping_{false};
    std::mutex sleepMutex_;
    std::condition_variable wake_;
    // Workers outside the team sleep here until it grows again.
    std::condition_variable benchWake_;
};

}  // namespace kessa

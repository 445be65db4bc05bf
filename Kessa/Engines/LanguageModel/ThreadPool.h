// One persistent set of worker threads for the model's loops. Each thread of a loop owns one run of
// consecutive chunks, which it takes in order so that its reads stream through memory, and then takes
// what is left of the others' runs: a worker that the system pre-empts holds up one chunk, not a share.
// An automatic pool has a worker for every usable processor and asks beside what other programs run
// (automaticPlan()) how many of its threads take part in the loops and whether they spin between loops
// or sleep.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Kessa/Engines/LanguageModel/ProcessorLoad.h"

namespace kessa {

class ThreadPool {
  public:
    // `threads` counts the calling thread too and is kept whatever the load; 0 makes an automatic pool.
    explicit ThreadPool(int threads = 0);
    // A pool of `threads` threads whose workers spin between loops while `spin()` says so, asked at
    // most once a window (LoadWatcher::kShortestWindow) before a loop.
    ThreadPool(int threads, std::function<bool()> spin);
    // A pool whose team and spinning follow `plan`, asked in the same way.
    ThreadPool(int threads, std::function<TeamPlan()> plan);
    // The most an automatic pool uses: the processors this process may use (see usableProcessors()).
    static int defaultThreads();
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    int threads() const { return int(workers_.size()) + 1; }
    bool automatic() const { return automatic_; }
    // Whether the latest plan found others far outnumbering the processors (TeamPlan::crowded): work
    // that one thread would wait for another to finish inside a loop had better stay with one thread.
    bool crowded() const { return crowded_.load(std::memory_order_relaxed); }
    // Calls work(begin, end) for consecutive chunks of [0, count), on the workers and the calling thread,
    // and returns once every chunk is done. One loop runs at a time; work must not start another.
    // Bytes to ask the memory for ahead of their use.
    struct Span {
        const void* data = nullptr;
        size_t bytes = 0;
    };
    // With `ahead`, a thread that has found no chunk left calls ahead(self, runs) for what it will read
    // first in the next loop, which will give it run `self` of `runs` (see firstChunkOfRun). While it
    // waits for the others and then for that loop, it asks for those bytes a few lines at a time: the
    // memory would idle meanwhile. Not called where the threads share one run (beside load).
    void parallelFor(int count, int chunk, const std::function<void(int, int)>& work,
                     const std::function<Span(int, int)>* ahead = nullptr);
    // The first of `chunks` chunks that run `run` of `runs` starts with.
    static int firstChunkOfRun(int chunks, int run, int runs) { return int(int64_t(chunks) * run / runs); }

  private:
    void workerLoop(int self);
    // Chunks of this thread's run, then of the others' (0 is the caller).
    void runChunks(int self);
    // The next loops' team and whether its workers spin between them, from the load; the caller's,
    // between loops.
    void planSpinning();

    const bool automatic_;
    const std::function<TeamPlan()> plan_;
    // The threads that take part in the next loop: the caller and the workers numbered below it.
    std::atomic<int> team_;
    std::atomic<bool> crowded_{false};
    std::vector<std::thread> workers_;
    // How long a thread of the pool looks for the next loop, or for the others to finish, before it
    // sleeps or yields.
    std::atomic<int> spins_;
    std::chrono::steady_clock::time_point nextLook_;
    std::mutex callerMutex_;
    // The loop in hand; written by the caller before it opens the loop.
    const std::function<void(int, int)>* work_ = nullptr;
    const std::function<Span(int, int)>* ahead_ = nullptr;
    // What each thread has yet to ask for; its own line, only it reads and writes it.
    struct alignas(64) Asking {
        const char* next = nullptr;
        const char* end = nullptr;
        // A few lines of it; whether any were left.
        bool step();
    };
    std::unique_ptr<Asking[]> asking_;
    int count_ = 0;
    int chunk_ = 1;
    int chunks_ = 0;
    // A thread's run of chunks: the next one to take and the end; a line of its own, as the thieves
    // write it too.
    struct alignas(64) Run {
        std::atomic<int> next{0};
        int end = 0;
    };
    std::unique_ptr<Run[]> runs_;
    // Odd while a loop is open. The counters each have a cache line of their own: every worker writes
    // them while the caller polls.
    alignas(64) std::atomic<uint64_t> generation_{0};
    alignas(64) std::atomic<int> done_{0};
    alignas(64) std::atomic<int> visitors_{0};
    // Workers of the team that found no loop for a while sleep here.
    alignas(64) std::atomic<int> sleepers_{0};
    std::atomic<bool> stopping_{false};
    std::mutex sleepMutex_;
    std::condition_variable wake_;
    // Where workers outside the team wait, so that the call of a loop leaves them asleep.
    std::condition_variable join_;
};

}  // namespace kessa

// One persistent set of worker threads for the model's loops. Work is handed out in small chunks taken
// from a shared counter, so a worker that the system pre-empts holds up one chunk, not a fixed share.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kessa {

class ThreadPool {
  public:
    // `threads` counts the calling thread too; 0 means one per processor.
    explicit ThreadPool(int threads = 0);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    int threads() const { return int(workers_.size()) + 1; }
    // Calls work(begin, end) for consecutive chunks of [0, count), on the workers and the calling thread,
    // and returns once every chunk is done. One loop runs at a time; work must not start another.
    void parallelFor(int count, int chunk, const std::function<void(int, int)>& work);

  private:
    struct Job;
    void workerLoop();
    static void runChunks(Job& job);

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::mutex callerMutex_;
    std::condition_variable wake_;
    std::atomic<uint64_t> generation_{0};
    Job* job_ = nullptr;
    bool stopping_ = false;
};

}  // namespace kessa

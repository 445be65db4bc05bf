#include "Kessa/Engines/LanguageModel/ThreadPool.h"

#include <immintrin.h>

namespace kessa {

struct ThreadPool::Job {
    const std::function<void(int, int)>* work = nullptr;
    int count = 0;
    int chunk = 1;
    int chunks = 0;
    std::atomic<int> next{0};
    std::atomic<int> done{0};
    std::atomic<int> visitors{0};
};

namespace {
// Loops of one token follow each other within microseconds: a worker looks for the next one a little
// while before it sleeps.
constexpr int kSpinsBeforeSleep = 20000;

// Waits for a condition that another thread makes true soon; yields the processor when it takes long.
template <typename Condition>
void waitBriefly(Condition condition) {
    for (int spins = 0; !condition(); ++spins) {
        if (spins < kSpinsBeforeSleep)
            _mm_pause();
        else
            std::this_thread::yield();
    }
}
}  // namespace

ThreadPool::ThreadPool(int threads) {
    if (threads <= 0) threads = int(std::max(1u, std::thread::hardware_concurrency()));
    for (int i = 1; i < threads; ++i) workers_.emplace_back([this] { workerLoop(); });
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        generation_.fetch_add(1);
    }
    wake_.notify_all();
    for (auto& worker : workers_) worker.join();
}

void ThreadPool::runChunks(Job& job) {
    for (;;) {
        const int index = job.next.fetch_add(1, std::memory_order_relaxed);
        if (index >= job.chunks) return;
        const int begin = index * job.chunk;
        (*job.work)(begin, std::min(job.count, begin + job.chunk));
        job.done.fetch_add(1, std::memory_order_release);
    }
}

void ThreadPool::workerLoop() {
    uint64_t seen = 0;
    for (;;) {
        int spins = 0;
        while (generation_.load(std::memory_order_acquire) == seen && spins < kSpinsBeforeSleep) {
            _mm_pause();
            ++spins;
        }
        Job* job = nullptr;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return generation_.load() != seen; });
            if (stopping_) return;
            seen = generation_.load();
            job = job_;
            if (job) job->visitors.fetch_add(1);
        }
        if (job) {
            runChunks(*job);
            job->visitors.fetch_sub(1, std::memory_order_release);
        }
    }
}

void ThreadPool::parallelFor(int count, int chunk, const std::function<void(int, int)>& work) {
    if (count <= 0) return;
    chunk = std::max(1, chunk);
    const int chunks = (count + chunk - 1) / chunk;
    if (workers_.empty() || chunks == 1) {
        work(0, count);
        return;
    }
    std::lock_guard callerLock(callerMutex_);
    Job job;
    job.work = &work;
    job.count = count;
    job.chunk = chunk;
    job.chunks = chunks;
    {
        std::lock_guard lock(mutex_);
        job_ = &job;
        generation_.fetch_add(1, std::memory_order_release);
    }
    wake_.notify_all();
    runChunks(job);
    waitBriefly([&] { return job.done.load(std::memory_order_acquire) >= chunks; });
    {
        std::lock_guard lock(mutex_);
        job_ = nullptr;
    }
    // A worker that picked the job up may still be between its last counter read and leaving.
    waitBriefly([&] { return job.visitors.load(std::memory_order_acquire) == 0; });
}

}  // namespace kessa

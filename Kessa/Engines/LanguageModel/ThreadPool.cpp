#include "Kessa/Engines/LanguageModel/ThreadPool.h"

#include <immintrin.h>

#include <algorithm>

#include "Kessa/Engines/LanguageModel/ProcessorLoad.h"
#include "Kessa/Engines/LanguageModel/UsableProcessors.h"

namespace kessa {

namespace {
// Loops of one token follow each other within microseconds: a worker looks for the next one a little
// while before it sleeps.
constexpr int kSpinsBeforeSleep = 20000;
// Beside busy programs: about a microsecond.
constexpr int kSpinsBesideLoad = 50;

// Waits for a condition that another thread makes true soon; yields the processor when it takes long.
template <typename Condition>
void waitBriefly(int spinsBeforeYield, Condition condition) {
    for (int spins = 0; !condition(); ++spins) {
        if (spins < spinsBeforeYield)
            _mm_pause();
        else
            std::this_thread::yield();
    }
}

}  // namespace

int ThreadPool::defaultThreads() {
    return usableProcessors();
}

ThreadPool::ThreadPool(int threads)
    : ThreadPool(
          threads > 0 ? threads : defaultThreads(),
          threads > 0 ? std::function<TeamPlan()>() : [this, all = defaultThreads()] {
              // The team that ran since the last plan, which the window is measured with.
              return automaticPlan(all, team_.load(std::memory_order_relaxed));
          }) {}

ThreadPool::ThreadPool(int threads, std::function<bool()> spin)
    : ThreadPool(threads, spin ? [threads, spin = std::move(spin)] { return TeamPlan{threads, spin()}; }
                               : std::function<TeamPlan()>()) {}

ThreadPool::ThreadPool(int threads, std::function<TeamPlan()> plan)
    : automatic_(bool(plan)),
      plan_(std::move(plan)),
      team_(std::max(1, threads)),
      spins_(kSpinsBeforeSleep),
      asking_(std::make_unique<Asking[]>(size_t(std::max(1, threads)))),
      runs_(std::make_unique<Run[]>(size_t(std::max(1, threads)))) {
    for (int i = 1; i < threads; ++i) workers_.emplace_back([this, i] { workerLoop(i); });
}

ThreadPool::~ThreadPool() {
    stopping_.store(true);
    generation_.fetch_add(2);
    { std::lock_guard lock(sleepMutex_); }
    wake_.notify_all();
    join_.notify_all();
    for (auto& worker : workers_) worker.join();
}

void ThreadPool::planSpinning() {
    // The rule looks at the processors at most once a window; the clock costs nothing.
    const auto now = std::chrono::steady_clock::now();
    if (now < nextLook_) return;
    nextLook_ = now + LoadWatcher::kShortestWindow;
    const TeamPlan plan = plan_();
    spins_.store(plan.spin ? kSpinsBeforeSleep : kSpinsBesideLoad, std::memory_order_relaxed);
    crowded_.store(plan.crowded, std::memory_order_relaxed);
    const int team = std::clamp(plan.threads, 1, threads());
    if (team_.exchange(team, std::memory_order_relaxed) < team) {
        // Workers that join the team are asleep outside it.
        { std::lock_guard lock(sleepMutex_); }
        join_.notify_all();
    }
}

void ThreadPool::runChunks(int self) {
    // Counted once at the end, so the shared line is written once per thread, not once per chunk.
    int finished = 0;
    const int runs = team_.load(std::memory_order_relaxed);
    if (self >= runs) return;
    for (int k = 0; k < runs; ++k) {
        Run& run = runs_[size_t((self + k) % runs)];
        for (;;) {
            // A look first, so that a finished run is not written again by every thief.
            if (run.next.load(std::memory_order_relaxed) >= run.end) break;
            const int index = run.next.fetch_add(1, std::memory_order_relaxed);
            if (index >= run.end) break;
            const int begin = index * chunk_;
            (*work_)(begin, std::min(count_, begin + chunk_));
            ++finished;
        }
    }
    if (finished) done_.fetch_add(finished, std::memory_order_release);
    const Span span = ahead_ ? (*ahead_)(self, runs) : Span{};
    const char* data = static_cast<const char*>(span.data);
    asking_[size_t(self)] = {data, data ? data + span.bytes : nullptr};
}

bool ThreadPool::Asking::step() {
    if (next >= end) return false;
    // Eight lines a look: about what one thread reads in the time a look takes.
    const char* last = std::min(end, next + 8 * 64);
    for (; next < last; next += 64) _mm_prefetch(next, _MM_HINT_T1);
    return true;
}

void ThreadPool::workerLoop(int self) {
    uint64_t seen = 0;
    for (;;) {
        if (self >= team_.load(std::memory_order_relaxed)) {
            // Outside the team until the plan takes it in: a loop's call must not wake it, or it would
            // take a processor from the team for nothing at every loop.
            std::unique_lock lock(sleepMutex_);
            join_.wait(lock,
                       [&] { return stopping_.load() || self < team_.load(std::memory_order_relaxed); });
            if (stopping_.load()) return;
            // The loop open now, if any, was planned with this worker in the team: it may take part.
            seen = generation_.load() & ~uint64_t(1);
        }
        uint64_t generation = generation_.load(std::memory_order_acquire);
        const int spinsBeforeSleep = spins_.load(std::memory_order_relaxed);
        Asking& asking = asking_[size_t(self)];
        for (int spins = 0; generation == seen && spins < spinsBeforeSleep; ++spins) {
            if (!asking.step()) _mm_pause();
            generation = generation_.load(std::memory_order_acquire);
        }
        if (generation == seen) {
            std::unique_lock lock(sleepMutex_);
            sleepers_.fetch_add(1);
            wake_.wait(lock, [&] { return (generation = generation_.load()) != seen; });
            sleepers_.fetch_sub(1);
        }
        seen = generation;
        if (stopping_.load()) return;
        if ((generation & 1) == 0) continue;  // closed before this worker came
        // A worker outside the loop's team leaves it alone, so the caller never waits for it to come.
        if (self >= team_.load(std::memory_order_relaxed)) continue;
        // Registered before the second look, so the caller cannot close and refill the loop under it.
        visitors_.fetch_add(1);
        if (generation_.load() == generation) runChunks(self);
        visitors_.fetch_sub(1, std::memory_order_release);
    }
}

void ThreadPool::parallelFor(int count, int chunk, const std::function<void(int, int)>& work,
                             const std::function<Span(int, int)>* ahead) {
    if (count <= 0) return;
    chunk = std::max(1, chunk);
    const int chunks = (count + chunk - 1) / chunk;
    if (workers_.empty() || chunks == 1) {
        work(0, count);
        return;
    }
    std::lock_guard callerLock(callerMutex_);
    if (automatic_) planSpinning();
    // A team of one runs the loop as a pool of one would: in one call, without the chunks' bookkeeping.
    if (team_.load(std::memory_order_relaxed) == 1) {
        work(0, count);
        return;
    }
    work_ = &work;
    count_ = count;
    chunk_ = chunk;
    chunks_ = chunks;
    // Beside others' demand the workers sleep between loops and come late, if at all, to a run that
    // would wait for them: all take the chunks of one run in order, whoever comes first.
    const int runs = team_.load(std::memory_order_relaxed);
    const bool ownRuns = spins_.load(std::memory_order_relaxed) == kSpinsBeforeSleep;
    ahead_ = ownRuns ? ahead : nullptr;
    for (int r = 0; r < runs; ++r) {
        runs_[size_t(r)].next.store(ownRuns ? int(int64_t(chunks) * r / runs) : (r == 0 ? 0 : chunks),
                                    std::memory_order_relaxed);
        runs_[size_t(r)].end = ownRuns ? int(int64_t(chunks) * (r + 1) / runs) : chunks;
    }
    done_.store(0, std::memory_order_relaxed);
    generation_.fetch_add(1);  // opens the loop
    if (runs > 1 && sleepers_.load() > 0) {
        // Taking the lock waits out a worker between its last look and its wait, so it gets the call.
        { std::lock_guard lock(sleepMutex_); }
        wake_.notify_all();
    }
    runChunks(0);
    const int spinsBeforeYield = spins_.load(std::memory_order_relaxed);
    Asking& asking = asking_[0];
    while (done_.load(std::memory_order_acquire) < chunks && asking.step()) {
    }
    asking = {};
    waitBriefly(spinsBeforeYield, [&] { return done_.load(std::memory_order_acquire) >= chunks; });
    generation_.fetch_add(1);  // closes it
    // A worker that saw the loop open may still be between its last counter read and leaving.
    waitBriefly(spinsBeforeYield, [&] { return visitors_.load(std::memory_order_acquire) == 0; });
}

}  // namespace kessa

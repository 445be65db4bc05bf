#include <gtest/gtest.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "Kessa/Engines/LanguageModel/ProcessorLoad.h"
#include "Kessa/Engines/LanguageModel/ThreadPool.h"
#include "Kessa/Engines/LanguageModel/UsableProcessors.h"
#include "support/TestSupport.h"

namespace kessa {
namespace {

TEST(ThreadPool, EveryIndexIsWorkedOnceInEveryLoop) {
    ThreadPool pool(4);
    EXPECT_EQ(pool.threads(), 4);
    std::vector<std::atomic<int>> seen(1000);
    // Many short loops in a row: the hand-over between loops is where a worker could run stale work.
    for (int round = 0; round < 2000; ++round) {
        const int count = 1 + (round * 37) % 1000, chunk = 1 + round % 7;
        pool.parallelFor(count, chunk, [&](int begin, int end) {
            ASSERT_LE(end - begin, chunk);
            for (int i = begin; i < end; ++i) seen[size_t(i)].fetch_add(1);
        });
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(seen[size_t(i)].exchange(0), 1) << "round " << round << " index " << i;
    }
}

TEST(ThreadPool, AThreadHeldUpInOneChunkLeavesTheRestOfItsRunToTheOthers) {
    // Whoever takes the first chunk of the second thread's run waits in it until every other chunk is
    // done: the loop ends only if the others take the rest of that run.
    ThreadPool pool(4);
    constexpr int kChunks = 400;
    std::atomic<int> done{0};
    std::atomic<bool> gaveUp{false};
    pool.parallelFor(kChunks, 1, [&](int begin, int) {
        if (begin == kChunks / 4) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (done.load() < kChunks - 1 && !gaveUp.load()) {
                if (std::chrono::steady_clock::now() > deadline) gaveUp.store(true);
                std::this_thread::yield();
            }
        }
        done.fetch_add(1);
    });
    EXPECT_FALSE(gaveUp.load()) << done.load() << " chunks done";
    EXPECT_EQ(done.load(), kChunks);
}

TEST(ThreadPool, ThreadsDoneWithTheirChunksAskAheadWhileTheLoopRunsButNotBesideLoad) {
    ThreadPool pool(4);
    const std::vector<char> next(1 << 20, 1);  // what they ask for, really there
    std::mutex mutex;
    std::vector<std::pair<int, int>> calls;
    std::atomic<bool> returned{false}, lateCall{false}, gaveUp{false};
    const std::function<ThreadPool::Span(int, int)> ahead = [&](int self, int runs) {
        if (returned.load()) lateCall.store(true);
        std::lock_guard lock(mutex);
        calls.emplace_back(self, runs);
        return ThreadPool::Span{next.data() + size_t(self) * (next.size() / 4), next.size() / 4};
    };
    auto callsSoFar = [&] {
        std::lock_guard lock(mutex);
        return calls.size();
    };
    // The first chunk waits until the three other threads have finished and asked; then its own asks.
    pool.parallelFor(
        40, 1,
        [&](int begin, int) {
            if (begin != 0) return;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (callsSoFar() < 3 && !gaveUp.load()) {
                if (std::chrono::steady_clock::now() > deadline) gaveUp.store(true);
                std::this_thread::yield();
            }
        },
        &ahead);
    returned.store(true);
    EXPECT_FALSE(gaveUp.load()) << callsSoFar() << " threads asked ahead";
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{0, 4}, {1, 4}, {2, 4}, {3, 4}}));

    // Over many loops: never after the loop returned, never twice by one thread.
    for (int round = 0; round < 500; ++round) {
        calls.clear();
        returned.store(false);
        pool.parallelFor(
            1 + round % 50, 1, [](int, int) {}, &ahead);
        returned.store(true);
        std::set<int> selves;
        for (const auto& [self, runs] : calls) {
            EXPECT_EQ(runs, 4);
            EXPECT_TRUE(selves.insert(self).second) << "thread " << self << " asked twice";
        }
    }
    EXPECT_FALSE(lateCall.load());

    // Beside load all threads take one run in order: there is no run of one's own to ask ahead for.
    ThreadPool sleeping(4, [] { return false; });
    calls.clear();
    for (int round = 0; round < 50; ++round)
        sleeping.parallelFor(
            200, 1, [](int, int) { std::this_thread::yield(); }, &ahead);
    EXPECT_TRUE(calls.empty()) << calls.size() << " calls";
}

TEST(ThreadPool, LoopsFromTwoCallersTakeTurns) {
    ThreadPool pool(3);
    std::atomic<long> total{0};
    auto caller = [&] {
        for (int round = 0; round < 200; ++round)
            pool.parallelFor(100, 3, [&](int begin, int end) { total.fetch_add(end - begin); });
    };
    auto other = std::async(std::launch::async, caller);
    caller();
    other.get();
    EXPECT_EQ(total.load(), 2L * 200 * 100);
}

TEST(ThreadPool, TheAutomaticSizeIsEveryAllowedProcessorAndTheExplicitSizeStays) {
    cpu_set_t original;
    ASSERT_EQ(sched_getaffinity(0, sizeof original, &original), 0);
    std::vector<int> allowed;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &original)) allowed.push_back(cpu);
    // A machine whose control group sets a CPU quota counts no more than the quota.
    const int quota = cgroupProcessorLimit("/proc/self/mountinfo", "/proc/self/cgroup");
    for (const int cpus : {1, 2, 3, 4, 6}) {
        if (cpus > int(allowed.size()) || (quota > 0 && cpus > quota)) break;
        cpu_set_t some;
        CPU_ZERO(&some);
        for (int i = 0; i < cpus; ++i) CPU_SET(allowed[size_t(i)], &some);
        ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
        const int usable = usableProcessors(), most = ThreadPool::defaultThreads();
        const ThreadPool automatic, fixed(5);
        ASSERT_EQ(sched_setaffinity(0, sizeof original, &original), 0);
        EXPECT_EQ(usable, cpus);
        EXPECT_EQ(most, cpus) << "an idle machine's team is every processor, not half";
        EXPECT_TRUE(automatic.automatic());
        EXPECT_EQ(automatic.threads(), cpus) << "before its first loop";
        EXPECT_FALSE(fixed.automatic());
        EXPECT_EQ(fixed.threads(), 5) << cpus << " CPUs";
    }
    EXPECT_LE(usableProcessors(), int(allowed.size()));
}

// The threads that ran a chunk of one loop.
std::set<std::thread::id> threadsInLoop(ThreadPool& pool, int count) {
    std::mutex mutex;
    std::set<std::thread::id> ran;
    pool.parallelFor(count, 1, [&](int, int) {
        // Long enough for every worker that looks for work to find some.
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
        while (std::chrono::steady_clock::now() < until) {
        }
        std::lock_guard lock(mutex);
        ran.insert(std::this_thread::get_id());
    });
    return ran;
}

TEST(ThreadPool, TheSpinRuleIsAskedOnceAWindowAndEveryWorkerStaysInTheLoops) {
    // Asked before the first loop, and not again within a window.
    std::atomic<int> asked{0};
    ThreadPool pool(4, [&] {
        asked.fetch_add(1);
        return false;
    });
    EXPECT_TRUE(pool.automatic());
    // Sleeping between loops, each worker is woken for the next: over many loops every one takes part.
    std::set<std::thread::id> ran;
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < 50; ++round) ran.merge(threadsInLoop(pool, 64));
    const auto windows = (std::chrono::steady_clock::now() - start) / LoadWatcher::kShortestWindow;
    EXPECT_EQ(pool.threads(), 4);
    EXPECT_EQ(ran.size(), 4u);
    EXPECT_GE(asked.load(), 1);
    EXPECT_LE(asked.load(), 1 + windows);
}

// Each thread of this process but the caller, by its id: how often it gave up its processor to wait.
std::map<pid_t, long> waitsOfOtherThreads() {
    std::map<pid_t, long> waits;
    const pid_t self = pid_t(syscall(SYS_gettid));
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        const pid_t id = pid_t(std::stol(task.path().filename().string()));
        std::ifstream status(task.path() / "status");
        for (std::string line; id != self && std::getline(status, line);)
            if (line.starts_with("voluntary_ctxt_switches:")) waits[id] = std::stol(line.substr(24));
    }
    return waits;
}

TEST(ThreadPool, WorkersOutsideTheTeamSleepThroughItsLoopsUntilItTakesThemIn) {
    const auto earlier = waitsOfOtherThreads();
    std::atomic<int> team{2};
    ThreadPool pool(4, [&] { return TeamPlan{team.load(), true}; });
    std::mutex mutex;
    std::set<pid_t> ran;
    auto loop = [&] {
        pool.parallelFor(16, 1, [&](int, int) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(20);
            while (std::chrono::steady_clock::now() < until) {
            }
            std::lock_guard lock(mutex);
            ran.insert(pid_t(syscall(SYS_gettid)));
        });
    };
    loop();
    const auto before = waitsOfOtherThreads();
    constexpr int kLoops = 300;
    for (int i = 0; i < kLoops; ++i) loop();
    const auto after = waitsOfOtherThreads();
    EXPECT_LE(ran.size(), 2u);
    // The pool's three workers: the one in the team may wait when a busy machine holds up the caller,
    // the two outside never need to.
    std::vector<long> waits;
    for (const auto& [id, count] : after)
        if (!earlier.contains(id) && before.contains(id)) waits.push_back(count - before.at(id));
    ASSERT_EQ(waits.size(), 3u);
    std::sort(waits.begin(), waits.end());
    // Woken for every loop, the two outside would wait about twice per loop.
    EXPECT_LT(waits[0] + waits[1], kLoops / 10)
        << waits[0] << " " << waits[1] << " " << waits[2] << " ran " << ran.size();
    // A plan for the whole pool, asked in the next window, takes the sleepers in.
    team.store(4);
    std::this_thread::sleep_for(LoadWatcher::kShortestWindow + std::chrono::milliseconds(50));
    ran.clear();
    for (int i = 0; i < 200 && ran.size() < 4; ++i) loop();
    EXPECT_EQ(ran.size(), 4u);
}

TEST(ThreadPool, ATeamOfOneRunsTheLoopOnTheCallerInOneCallAsAPoolOfOneWould) {
    for (const int team : {1, 3}) {
        ThreadPool pool(4, [team] { return TeamPlan{team, true}; });
        std::mutex mutex;
        std::vector<std::pair<int, int>> calls;
        std::set<std::thread::id> threads;
        pool.parallelFor(100, 10, [&](int begin, int end) {
            std::lock_guard lock(mutex);
            calls.emplace_back(begin, end);
            threads.insert(std::this_thread::get_id());
        });
        std::sort(calls.begin(), calls.end());
        if (team == 1) {
            EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{0, 100}}));
            EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
        } else {
            ASSERT_EQ(calls.size(), 10u) << "chunks of ten for a team of " << team;
            for (int i = 0; i < 10; ++i) EXPECT_EQ(calls[size_t(i)], std::make_pair(i * 10, i * 10 + 10));
        }
    }
}

TEST(ThreadPool, EveryIndexIsWorkedOnceWhileSpinningAndSleepingAlternate) {
    // Every other window its workers sleep at once between loops: a worker woken from its sleep must
    // never run a loop it did not see open.
    std::atomic<int> asked{0};
    ThreadPool pool(4, [&] { return asked.fetch_add(1) % 2 == 0; });
    std::vector<std::atomic<int>> seen(500);
    for (int round = 0; asked.load() < 6; ++round) {
        const int count = 1 + (round * 37) % 500;
        pool.parallelFor(count, 1 + round % 5, [&](int begin, int end) {
            for (int i = begin; i < end; ++i) seen[size_t(i)].fetch_add(1);
        });
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(seen[size_t(i)].exchange(0), 1) << "round " << round << " index " << i;
    }
}

// A mount table and group list of the kernel's form, with the hierarchies mounted in a test folder.
struct CgroupFixture {
    test::TempFolder folder;

    int limit(const std::string& mounts, const std::string& groups) {
        std::string table;
        std::istringstream lines(mounts);
        for (std::string line; std::getline(lines, line);) {
            const size_t at = line.find("@");
            if (at != std::string::npos) line.replace(at, 1, folder.path().string());
            table += line + "\n";
        }
        test::writeFile(folder / "mountinfo", table);
        test::writeFile(folder / "cgroup", groups);
        return cgroupProcessorLimit(folder / "mountinfo", folder / "cgroup");
    }
    void write(const std::string& file, const std::string& text) {
        std::filesystem::create_directories((folder / file).parent_path());
        test::writeFile(folder / file, text + "\n");
    }
};

TEST(UsableProcessors, ReadsTheTightestCpuQuotaOfTheGroupAndItsAncestors) {
    const std::string v2Mount = "30 24 0:26 / @/unified rw,nosuid - cgroup2 cgroup2 rw\n";
    const std::string v1Mount =
        "31 24 0:27 / @/cpu,cpuacct rw,nosuid shared:9 - cgroup cgroup rw,cpu,cpuacct\n";
    {
        CgroupFixture f;  // v2: "max" in the group, 1.5 processors on its parent
        f.write("unified/app.slice/cpu.max", "150000 100000");
        f.write("unified/app.slice/kessa/cpu.max", "max 100000");
        EXPECT_EQ(f.limit(v2Mount, "0::/app.slice/kessa\n"), 2);
    }
    {
        CgroupFixture f;  // v2 without any quota
        f.write("unified/cpu.max", "max 100000");
        EXPECT_EQ(f.limit(v2Mount, "0::/\n"), 0);
    }
    {
        CgroupFixture f;  // v1: -1 is no quota; the parent's 3 processors count
        f.write("cpu,cpuacct/docker/cpu.cfs_quota_us", "300000");
        f.write("cpu,cpuacct/docker/cpu.cfs_period_us", "100000");
        f.write("cpu,cpuacct/docker/abc/cpu.cfs_quota_us", "-1");
        f.write("cpu,cpuacct/docker/abc/cpu.cfs_period_us", "100000");
        EXPECT_EQ(f.limit(v1Mount, "4:cpu,cpuacct:/docker/abc\n3:memory:/docker/abc\n0::/\n"), 3);
    }
    {
        CgroupFixture f;  // a container's own group mounted at the mount point, as the group list names it
        f.write("cpu,cpuacct/cpu.cfs_quota_us", "50000");
        f.write("cpu,cpuacct/cpu.cfs_period_us", "100000");
        const std::string mount = "31 24 0:27 /docker/abc @/cpu,cpuacct rw - cgroup cgroup rw,cpu,cpuacct\n";
        EXPECT_EQ(f.limit(mount, "4:cpu,cpuacct:/docker/abc\n"), 1);
    }
    {
        CgroupFixture f;  // both versions set: the tighter wins
        f.write("unified/cpu.max", "400000 100000");
        f.write("cpu,cpuacct/cpu.cfs_quota_us", "200000");
        f.write("cpu,cpuacct/cpu.cfs_period_us", "100000");
        EXPECT_EQ(f.limit(v2Mount + v1Mount, "4:cpu,cpuacct:/\n0::/\n"), 2);
    }
    {
        CgroupFixture f;  // no CPU hierarchy, or files that make no sense
        EXPECT_EQ(f.limit("22 1 0:21 / /proc rw - proc proc rw\n", "0::/\n"), 0);
        f.write("unified/cpu.max", "lots 0");
        EXPECT_EQ(f.limit(v2Mount, "0::/\n"), 0);
    }
}

}  // namespace
}  // namespace kessa

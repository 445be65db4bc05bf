#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <vector>

#include "Kessa/Engines/LanguageModel/ThreadPool.h"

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

}  // namespace
}  // namespace kessa

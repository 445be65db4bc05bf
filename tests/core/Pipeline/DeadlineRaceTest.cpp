#include "KessaCore/Pipeline/DeadlineRace.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <vector>

namespace kessa {
namespace {
using namespace std::chrono_literals;

// A task that waits until released or cancelled; records whether it saw the cancellation.
struct Gate {
    std::atomic<bool> release{false};
    std::atomic<bool> sawCancel{false};
    std::atomic<bool> finished{false};
};

Task<int> gatedTask(std::shared_ptr<Gate> gate, int value) {
    return Task<int>::run([gate, value](std::stop_token stop) {
        while (!gate->release && !stop.stop_requested()) std::this_thread::sleep_for(1ms);
        gate->sawCancel = stop.stop_requested();
        gate->finished = true;
        return value;
    });
}

TEST(DeadlineRace, ZeroOrNegativeDurationCancelsAtOnce) {
    for (std::chrono::nanoseconds within : {std::chrono::nanoseconds(0), std::chrono::nanoseconds(-5ms)}) {
        auto task = Task<int>::run([](std::stop_token) { return 7; });
        task.value();  // even a task that already finished
        EXPECT_EQ(valueOf(task, within), std::nullopt);
        EXPECT_TRUE(task.isCancelled());
    }
}

TEST(DeadlineRace, FastTaskWinsAndIsNotCancelled) {
    auto task = Task<int>::run([](std::stop_token) { return 42; });
    EXPECT_EQ(valueOf(task, 5s), 42);
    EXPECT_FALSE(task.isCancelled());
}

TEST(DeadlineRace, SlowTaskLosesIsCancelledAndItsLateValueDropped) {
    auto gate = std::make_shared<Gate>();
    auto task = gatedTask(gate, 1);
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(valueOf(task, 30ms), std::nullopt);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 30ms);
    EXPECT_TRUE(task.isCancelled());
    while (!gate->finished) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(gate->sawCancel);
}

TEST(DeadlineRace, ManyConcurrentRacesEachResolveOnce) {
    constexpr int kRaces = 64;
    std::vector<std::thread> callers;
    std::atomic<int> wins{0}, losses{0};
    std::latch ready(kRaces);
    for (int i = 0; i < kRaces; ++i) {
        callers.emplace_back([&, i] {
            auto gate = std::make_shared<Gate>();
            auto task = gatedTask(gate, i);
            ready.arrive_and_wait();
            if (i % 2 == 0) gate->release = true;
            auto value = valueOf(task, i % 2 == 0 ? 5s : 5ms);
            if (value) {
                EXPECT_EQ(*value, i);
                ++wins;
            } else {
                gate->release = true;
                ++losses;
            }
        });
    }
    for (auto& caller : callers) caller.join();
    EXPECT_EQ(wins, kRaces / 2);
    EXPECT_EQ(losses, kRaces / 2);
}

TEST(DeadlineRace, AThrowingTaskRethrowsToTheWinner) {
    auto task = Task<int>::run([](std::stop_token) -> int { throw std::runtime_error("boom"); });
    EXPECT_THROW(valueOf(task, 5s), std::runtime_error);
}

}  // namespace
}  // namespace kessa

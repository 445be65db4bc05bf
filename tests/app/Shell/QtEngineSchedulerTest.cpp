#include <gtest/gtest.h>

#include <QThread>
#include <atomic>

#include "Kessa/Shell/QtEngineScheduler.h"
#include "app/Shell/ShellTestSupport.h"

namespace kessa {
namespace {

TEST(QtEngineSchedulerTest, MainWorkRunsLaterInOrderOnTheMainThread) {
    auto scheduler = makeQtEngineScheduler();
    std::vector<int> ran;
    scheduler->onMain([&] { ran.push_back(1); });
    scheduler->onMain([&] { ran.push_back(2); });
    EXPECT_TRUE(ran.empty());
    ASSERT_TRUE(test::waitUntil([&] { return ran.size() == 2; }, 5000));
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

TEST(QtEngineSchedulerTest, BackgroundWorkHandsItsResultBack) {
    auto scheduler = makeQtEngineScheduler();
    QThread* const main = QThread::currentThread();
    std::atomic<bool> offMain{false};
    QThread* resultOn = nullptr;
    scheduler->inBackground([&, engines = scheduler.get()] {
        offMain = QThread::currentThread() != main;
        engines->onMain([&] { resultOn = QThread::currentThread(); });
    });
    ASSERT_TRUE(test::waitUntil([&] { return resultOn != nullptr; }, 5000));
    EXPECT_TRUE(offMain);
    EXPECT_EQ(resultOn, main);
}

TEST(QtEngineSchedulerTest, ATimerRunsOnceUnlessCancelled) {
    auto scheduler = makeQtEngineScheduler();
    int fired = 0, cancelledFired = 0;
    auto timer = scheduler->after(std::chrono::seconds(0), [&] { ++fired; });
    auto cancelled = scheduler->after(std::chrono::seconds(0), [&] { ++cancelledFired; });
    cancelled->cancel();
    ASSERT_TRUE(test::waitUntil([&] { return fired == 1; }, 5000));
    test::settle(200);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(cancelledFired, 0);
    auto later = scheduler->after(std::chrono::seconds(1), [&] { ++fired; });
    test::settle(300);
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(test::waitUntil([&] { return fired == 2; }, 5000));
}

}  // namespace
}  // namespace kessa

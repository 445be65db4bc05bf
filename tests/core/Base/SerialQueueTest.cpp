#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <vector>

#include "KessaCore/Base/SerialQueue.h"
#include "support/TestSupport.h"

namespace kessa {
namespace {

TEST(SerialQueue, RunsJobsInOrderOnItsOwnNamedThread) {
    std::vector<int> order;
    std::string threadName;
    {
        SerialQueue queue("kessa.meeting.session");
        for (int i = 0; i < 100; ++i) queue.async([&order, i] { order.push_back(i); });
        queue.async([&] {
            char name[16] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            threadName = name;
        });
        EXPECT_EQ(queue.sync([] { return 42; }), 42);
        EXPECT_EQ(order.size(), 100u);
        EXPECT_FALSE(queue.isCurrent());
        EXPECT_TRUE(queue.sync([&] { return queue.isCurrent(); }));
    }
    for (int i = 0; i < 100; ++i) ASSERT_EQ(order[i], i);
    EXPECT_EQ(threadName, "meeting.session");
}

TEST(SerialQueue, DestroyingRunsWhatWasSubmitted) {
    std::atomic<int> ran = 0;
    {
        SerialQueue queue("kessa.test");
        queue.async([] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); });
        for (int i = 0; i < 10; ++i) queue.async([&] { ++ran; });
    }
    EXPECT_EQ(ran, 10);
}

TEST(SerialQueue, ErrorsReachSyncCallersAndAreLoggedForAsyncJobs) {
    test::CapturedLog log;
    SerialQueue queue("kessa.test");
    EXPECT_THROW(queue.sync([]() -> int { throw std::runtime_error("disk full"); }), std::runtime_error);
    queue.async([] { throw std::runtime_error("disk full"); });
    EXPECT_EQ(queue.sync([] { return 1; }), 1);  // the queue goes on
    EXPECT_THAT(log.lines(),
                testing::Contains(testing::HasSubstr("kessa.test dropped a job that failed: disk full")));
}

TEST(SerialQueue, SyncFromItsOwnJobDoesNotWaitForItself) {
    SerialQueue queue("kessa.test");
    int inner = queue.sync([&] { return queue.sync([] { return 7; }); });
    EXPECT_EQ(inner, 7);
    queue.async([&] { queue.drain(); });
    queue.drain();
}

TEST(SerialQueue, ImmediateQueueRunsOnTheCaller) {
    SerialQueue queue("kessa.test", SerialQueue::Execution::immediate);
    std::thread::id ranOn;
    queue.async([&] { ranOn = std::this_thread::get_id(); });
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_THROW(queue.sync([]() -> int { throw std::runtime_error("x"); }), std::runtime_error);
}

}  // namespace
}  // namespace kessa

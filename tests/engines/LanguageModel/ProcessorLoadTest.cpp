// What others keep busy of this process's processors, read from /proc/stat's form, and how a team runs
// beside it.
#include <gtest/gtest.h>

#include "Kessa/Engines/LanguageModel/ProcessorLoad.h"

namespace kessa {
namespace {

using namespace std::chrono_literals;

// The whole machine's line first, then its processors, as the kernel writes them; ticks of 1/100 s.
const std::string kStat =
    "cpu  900 0 300 5000 10 0 0 0 0 0\n"
    "cpu0 100 10 50 1000 5 2 3 4 0 0\n"
    "cpu1 200 0 100 800 0 0 0 0 0 0\n"
    "cpu2 300 0 0 700\n"          // an old kernel's line, without the later fields, is not read
    "cpu3 400 0 100 600 0 0 0\n"  // no steal field
    "intr 12345 0 0\n"
    "procs_running 3\n";

TEST(ProcessorLoad, ReadsOnlyTheAllowedProcessorsBusyTime) {
    struct Case {
        std::vector<int> allowed;
        std::optional<double> busySeconds;
        int processors;
    };
    for (const Case& c :
         {Case{{0}, 1.69, 1}, Case{{1}, 3.0, 1}, Case{{0, 1}, 4.69, 2}, Case{{3}, 5.0, 1},
          Case{{2}, std::nullopt, 0}, Case{{7}, std::nullopt, 0}, Case{{}, std::nullopt, 0}}) {
        const auto reading = readProcessors(kStat, c.allowed, 100.0);
        ASSERT_EQ(reading.has_value(), c.busySeconds.has_value()) << c.allowed.size();
        if (!reading) continue;
        EXPECT_NEAR(reading->busySeconds, *c.busySeconds, 1e-9);
        EXPECT_EQ(reading->processors, c.processors);
    }
}

TEST(ProcessorLoad, OthersAreTheBusyTimeLessThisProcesssOwn) {
    ProcessorReading earlier{std::chrono::steady_clock::time_point{}, 10.0, 2.0, 2};
    struct Case {
        std::chrono::milliseconds wall;
        double busy, own;
        double others;
    };
    for (const Case& c : {Case{1000ms, 12.0, 2.0, 2.0},  // two spinners, nothing of ours
                          Case{1000ms, 12.0, 3.0, 1.0},  // one processor was ours
                          Case{500ms, 11.0, 2.0, 2.0},
                          Case{1000ms, 10.0, 2.5, 0.0},  // a tick behind our own clock: never below none
                          Case{1000ms, 20.0, 2.0, 2.0},  // never more than the processors
                          Case{0ms, 12.0, 2.0, 0.0}}) {  // no window
        ProcessorReading later{earlier.at + c.wall, c.busy, c.own, 2};
        EXPECT_NEAR(othersBetween(earlier, later), c.others, 1e-9) << c.wall.count() << " " << c.busy;
    }
    ProcessorReading otherMask{earlier.at + 1s, 14.0, 2.0, 4};
    EXPECT_EQ(othersBetween(earlier, otherMask), 0.0);
}

TEST(ProcessorLoad, TheTeamIsWhatOthersLeaveAndSpinsOnlyWhereAllFitOrWhollyWhenCrowdedOut) {
    struct Case {
        int wanted, processors;
        double others;
        int threads;
        bool spin;
        double own = 0;  // of `ran` threads
        int ran = 0;
        bool crowded = false;
        bool before = false;  // the plan the window ran was crowded
    };
    // 2.7 held beside a team of two (four spinners on four processors) leaves one thread, not two.
    for (const Case& c : {Case{4, 4, 0.0, 4, true}, Case{4, 4, 0.4, 4, true}, Case{4, 4, 0.6, 3, true},
                          Case{4, 4, 2.0, 2, true}, Case{4, 4, 2.7, 1, true}, Case{4, 4, 4.0, 1, false},
                          Case{4, 4, 9.0, 1, false}, Case{2, 4, 2.0, 2, true}, Case{2, 2, 1.0, 1, true},
                          Case{2, 2, 1.6, 1, false}, Case{0, 8, 0.0, 1, true},
                          // One thread crowded out to a quarter of a processor takes the whole team, and
                          // the whole team at under 0.4 each keeps it.
                          Case{2, 2, 1.73, 2, true, 0.27, 1, true}, Case{2, 2, 1.4, 2, true, 0.6, 2, true, true},
                          Case{4, 4, 3.8, 4, true, 0.2, 1, true},
                          // A team larger than what the others leave, at under 0.4 each, crowded the
                          // processors itself (four beside four spinners): what they leave, unless its
                          // plan was crowded.
                          Case{4, 4, 2.49, 2, true, 1.47, 4}, Case{4, 4, 2.49, 4, true, 1.47, 4, true, true},
                          Case{2, 2, 1.4, 1, true, 0.6, 2}, Case{4, 4, 3.0, 1, true, 1.0, 3},
                          // Half a processor each or a processor of its own is not crowded out.
                          Case{2, 2, 1.0, 1, true, 1.0, 2}, Case{2, 2, 1.0, 1, true, 1.0, 1},
                          Case{4, 4, 2.0, 2, true, 2.0, 4}, Case{4, 4, 3.0, 1, true, 1.0, 1},
                          // Idle beside two busy processes, or with processors to spare: what they leave.
                          Case{4, 4, 2.0, 2, true, 0.1, 2}, Case{4, 4, 0.0, 4, true, 0.0, 4}}) {
        const TeamPlan plan = planForLoad(c.wanted, c.processors, c.others, c.own, c.ran, c.before);
        const std::string name = std::to_string(c.wanted) + " of " + std::to_string(c.processors) +
                                 " beside " + std::to_string(c.others) + ", " + std::to_string(c.own) +
                                 " for " + std::to_string(c.ran) + (c.before ? ", crowded before" : "");
        EXPECT_EQ(plan.threads, c.threads) << name;
        EXPECT_EQ(plan.spin, c.spin) << name;
        EXPECT_EQ(plan.crowded, c.crowded) << name;
    }
}

TEST(ProcessorLoad, TheWatcherPlansByTheLatestWindowOfAFifthOfASecondOrMore) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start{};
    Clock::time_point now = start;
    std::optional<ProcessorReading> next;
    int reads = 0;
    LoadWatcher watcher(
        [&]() -> std::optional<ProcessorReading> {
            ++reads;
            return next;
        },
        [&] { return now; });
    // Readings `at` after the start, with `busy` seconds of every processor's time and `own` of ours.
    auto step = [&](std::chrono::milliseconds at, double busy, double own, int processors = 4) {
        now = start + at;
        next = ProcessorReading{now, busy, own, processors};
    };
    auto team = [&](int wanted) { return watcher.plan(wanted).threads; };
    step(0ms, 100.0, 1.0);
    EXPECT_EQ(team(4), 4) << "before any window: an idle machine's plan";
    step(100ms, 100.4, 1.0);
    EXPECT_EQ(team(4), 4) << "a tenth of a second is mostly the ticks' rounding";
    EXPECT_EQ(reads, 1) << "not read again within the window";
    step(500ms, 101.5, 1.1);  // 1.5 - 0.1 over half a second: others held 2.8 processors
    EXPECT_EQ(team(4), 1);
    EXPECT_EQ(team(1), 1) << "the same window serves another engine's count";
    step(1500ms, 102.5, 2.1);  // since: only our own second of time
    EXPECT_EQ(team(4), 4);
    EXPECT_EQ(team(3), 3);
    step(2500ms, 104.6, 2.1);  // two processors' worth of others
    EXPECT_EQ(team(4), 2);
    step(3500ms, 50.0, 2.1, 2);  // another mask: its first reading measures nothing yet
    EXPECT_EQ(team(2), 2);
    step(4500ms, 51.0, 2.1, 2);  // one of its two processors held by others
    EXPECT_EQ(team(2), 1);
    step(5500ms, 53.0, 2.37, 2);  // our one thread got a quarter of a processor, others the rest
    EXPECT_EQ(watcher.plan(2, 1).threads, 2);
    EXPECT_EQ(team(2), 2) << "the window is measured with the team that ran in it";
    step(6500ms, 55.0, 3.37, 2);  // the team of two got one processor between them
    EXPECT_EQ(watcher.plan(2, 2).threads, 1);
    next.reset();  // /proc/stat unreadable: the last window holds
    now = start + 8000ms;
    EXPECT_EQ(team(2), 1);
}

TEST(ProcessorLoad, TheWatcherKeepsACrowdedPlanForAWhileThenMeasuresWhatOthersLeave) {
    using Clock = std::chrono::steady_clock;
    Clock::time_point now{};
    double busy = 0, own = 0;
    LoadWatcher watcher([&]() -> std::optional<ProcessorReading> { return ProcessorReading{now, busy, own, 2}; },
                        [&] { return now; });
    watcher.plan(2);
    // A second in which both processors ran and `ours` of it was this process's, with `ran` threads.
    auto window = [&](double ours, int ran) {
        now += 1s;
        busy += 2.0;
        own += ours;
        return watcher.plan(2, ran);
    };
    // The whole team of two beside four spinners on four processors' worth: no crowded plan of its own.
    TeamPlan plan = window(0.6, 2);
    EXPECT_FALSE(plan.crowded);
    EXPECT_EQ(plan.threads, 1);
    plan = window(0.3, 1);  // one thread got under 0.4 of a processor
    EXPECT_TRUE(plan.crowded);
    EXPECT_EQ(plan.threads, 2);
    for (int held = 1; held < LoadWatcher::kCrowdedWindows; ++held) {
        plan = window(0.6, 2);
        EXPECT_TRUE(plan.crowded) << held;
        EXPECT_EQ(plan.threads, 2) << held;
    }
    plan = window(0.6, 2);
    EXPECT_FALSE(plan.crowded) << "one window runs what the others leave";
    EXPECT_EQ(plan.threads, 1);
    plan = window(0.3, 1);
    EXPECT_TRUE(plan.crowded) << "measured again: still crowded out";
    plan = window(1.0, 2);  // the others went: half a processor each is not crowded out
    EXPECT_FALSE(plan.crowded);
}

TEST(ProcessorLoad, ThisMachinesReadingCountsItsMask) {
    const auto reading = readProcessors();
    ASSERT_TRUE(reading) << "no /proc/stat";
    EXPECT_GE(reading->processors, 1);
    EXPECT_GT(reading->busySeconds, 0.0);
    EXPECT_GT(reading->ownSeconds, 0.0);
}

}  // namespace
}  // namespace kessa

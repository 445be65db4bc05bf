// How much of this process's processors other programs keep busy: per processor its affinity mask
// allows, the time it ran anything, less the time this process ran, between two readings. A team of
// threads that must meet at every barrier runs slower than one thread when others hold its processors,
// so both engines' automatic teams are planned beside it (automaticPlan()).
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kessa {

struct ProcessorReading {
    std::chrono::steady_clock::time_point at;
    double busySeconds = 0;  // every allowed processor's time not idle, summed
    double ownSeconds = 0;   // this process's processor time
    int processors = 0;      // the processors the mask allows
};

// Now, from /proc/stat and the process's clock; none where the system gives no /proc/stat.
std::optional<ProcessorReading> readProcessors();
// The same from a /proc/stat text, for the processors in `allowed` (CPU numbers), `ticksPerSecond` a tick.
std::optional<ProcessorReading> readProcessors(const std::string& stat, const std::vector<int>& allowed,
                                               double ticksPerSecond);

// Processors' worth of time others ran between two readings; 0 for an empty window.
double othersBetween(const ProcessorReading& earlier, const ProcessorReading& later);

// How an engine's automatic team runs beside others' demand. `threads`: what the others leave, at least
// one, of the `wanted`. The language model's pool runs its loops on that many: beside 2 and 4 spinning
// processes on 4 processors its rewrite took 1.3-2x as long on the whole pool as on what they left. The
// speech model keeps its whole team: a smaller one shares a processor with a spinner or not by where the
// scheduler happened to put it (half the speed or all of it), where the whole team is never at that luck.
// The team's threads spin between loops only where the others and the team fit on the processors;
// beside more, a spinning thread holds a processor that the team's slowest thread or another program
// waits for, so they sleep at once.
// But where the processors are full and each of the `ran` threads the engine kept running got under
// 0.4 of a processor (`ownShare` is their sum), others far outnumber the processors: the scheduler gives
// each runnable thread its slice, so the whole team, spinning, takes more of them. Beside four spinners
// on two processors a rewrite took 4.2 s on the whole team and 8.4 s on one thread. `ran` 0: not known, no such plan.
// A team larger than what the others leave crowds the processors itself, so its window starts no crowded
// plan; with `crowdedBefore` (the plan it ran was crowded) it keeps one.
struct TeamPlan {
    int threads = 1;
    bool spin = true;
    // Others far outnumber the processors: any thread of the team may lose its processor for a slice.
    bool crowded = false;
};
TeamPlan planForLoad(int wanted, int processors, double othersDemand, double ownShare = 0, int ran = 0,
                     bool crowdedBefore = false);

// What others ran over the latest window between two readings, the window at least kShortestWindow:
// /proc/stat counts in ticks of 10 ms, so a shorter one is mostly rounding.
class LoadWatcher {
  public:
    static constexpr std::chrono::milliseconds kShortestWindow{200};
    // Windows in a row a crowded plan holds before one window runs what the others leave.
    static constexpr int kCrowdedWindows = 10;

    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // `read` takes a reading, `now` tells the time it would have, without reading.
    LoadWatcher(std::function<std::optional<ProcessorReading>()> read, Clock now);
    // Takes a reading when the last is at least kShortestWindow old and returns the plan for `wanted`
    // threads beside what others ran in the latest window; an idle machine's until one has been measured.
    // `ran`: the threads the caller kept running since its last plan (0: not known), which the window
    // that this reading closes is measured with.
    TeamPlan plan(int wanted, int ran = 0);

  private:
    std::function<std::optional<ProcessorReading>()> read_;
    Clock now_;
    std::mutex mutex_;
    std::optional<ProcessorReading> last_;
    // Of the latest window; none before the first.
    std::optional<double> others_;
    double own_ = 0;
    int ran_ = 0;
    int processors_ = 0;
    // Whether the latest window ran a crowded plan that still holds, and how many such windows in a row.
    bool crowdedBefore_ = false;
    int crowdedWindows_ = 0;
};

// The plan for an engine's automatic count of `wanted` threads, now, `ran` as LoadWatcher::plan takes it.
// One watcher serves the whole process, so that the speech model's look at the start of a dictation also
// serves the rewrite after it.
TeamPlan automaticPlan(int wanted, int ran = 0);

}  // namespace kessa

// How much of this process's processors other programs keep busy: per processor its affinity mask
// allows, the time it ran anything, less the time this process ran, between two readings. A team of
// threads that must meet at every barrier runs slower than one thread when others hold its processors.
#pragma once

#include <chrono>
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

// The team worth running beside that demand: the processors it leaves, rounded, between 1 and `wanted`.
int teamForLoad(int wanted, int processors, double othersDemand);

}  // namespace kessa

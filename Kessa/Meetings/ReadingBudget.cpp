#include "Kessa/Meetings/ReadingBudget.h"

#include <time.h>

#include <algorithm>

namespace kessa {

void ReadingBudget::spent(Seconds cpu, Clock::time_point at) {
    reads_.push_back({at, cpu});
}

void ReadingBudget::forget(Clock::time_point now) {
    while (!reads_.empty() && reads_.front().at + std::chrono::duration_cast<Clock::duration>(window_) <= now)
        reads_.pop_front();
}

ReadingBudget::Seconds ReadingBudget::used(Clock::time_point now) {
    forget(now);
    Seconds total{0};
    for (const auto& read : reads_) total += read.cpu;
    return total;
}

ReadingBudget::Seconds ReadingBudget::wait(Clock::time_point now) {
    // The next read is taken to cost what the last one did, so that it too ends within the budget.
    const Seconds last = reads_.empty() ? Seconds{0} : reads_.back().cpu;
    const Seconds room = std::max(Seconds{0}, window_ * share_ - last);
    Seconds total = used(now);
    if (total <= room) return Seconds{0};
    // The reads leave the window oldest first; wait until enough of them have left.
    for (const auto& read : reads_) {
        total -= read.cpu;
        if (total <= room) {
            const auto leaves = read.at + std::chrono::duration_cast<Clock::duration>(window_);
            return std::chrono::duration_cast<Seconds>(leaves - now);
        }
    }
    return window_;
}

ReadingBudget::Seconds threadCPUTime() {
    timespec time{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
    return ReadingBudget::Seconds{static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9};
}

}  // namespace kessa

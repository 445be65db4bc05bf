#include "Kessa/Engines/LanguageModel/ProcessorLoad.h"

#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <sstream>
#include <vector>

namespace kessa {

std::optional<ProcessorReading> readProcessors(const std::string& stat, const std::vector<int>& allowed,
                                               double ticksPerSecond) {
    if (allowed.empty() || ticksPerSecond <= 0) return std::nullopt;
    ProcessorReading reading;
    std::istringstream lines(stat);
    for (std::string line; std::getline(lines, line);) {
        // "cpuN user nice system idle iowait irq softirq steal guest guest_nice": guest time is in user
        // already; idle and waiting on the disk are the times a processor was free.
        if (line.size() < 4 || line.compare(0, 3, "cpu") != 0 ||
            !std::isdigit(static_cast<unsigned char>(line[3])))
            continue;
        std::istringstream fields(line.substr(3));
        int cpu = -1;
        double user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
        fields >> cpu >> user >> nice >> system >> idle >> iowait >> irq >> softirq;
        if (!fields) continue;
        fields >> steal;  // absent on old kernels
        if (std::find(allowed.begin(), allowed.end(), cpu) == allowed.end()) continue;
        // Time the hypervisor gave to another guest was not ours to use either.
        reading.busySeconds += (user + nice + system + irq + softirq + steal) / ticksPerSecond;
        ++reading.processors;
    }
    if (reading.processors == 0) return std::nullopt;
    return reading;
}

std::optional<ProcessorReading> readProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return std::nullopt;
    std::vector<int> allowed;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set)) allowed.push_back(cpu);
    std::ifstream file("/proc/stat");
    if (!file) return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    auto reading = readProcessors(text.str(), allowed, static_cast<double>(sysconf(_SC_CLK_TCK)));
    if (!reading) return std::nullopt;
    reading->at = std::chrono::steady_clock::now();
    timespec own{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &own);
    reading->ownSeconds = static_cast<double>(own.tv_sec) + static_cast<double>(own.tv_nsec) * 1e-9;
    return reading;
}

double othersBetween(const ProcessorReading& earlier, const ProcessorReading& later) {
    const double wall = std::chrono::duration<double>(later.at - earlier.at).count();
    if (wall <= 0 || earlier.processors != later.processors) return 0;
    const double others = (later.busySeconds - earlier.busySeconds) - (later.ownSeconds - earlier.ownSeconds);
    return std::clamp(others / wall, 0.0, static_cast<double>(later.processors));
}

TeamPlan planForLoad(int wanted, int processors, double othersDemand, double ownShare, int ran,
                     bool crowdedBefore) {
    TeamPlan plan;
    wanted = std::max(1, wanted);
    // What the others leave, rounded to the nearest. Their demand is measured as the share they got
    // beside this team, which a larger team shrinks: beside four spinners on four processors a team of
    // four sees two processors held and a team of two sees 2.7, so a rounding that kept two would stay
    // there, where one thread is twice as fast.
    plan.threads = std::clamp(
        static_cast<int>(std::floor(static_cast<double>(processors) - othersDemand + 0.5)), 1, wanted);
    // Full within half a processor: a window in which this process sat idle beside a few others is not
    // mistaken for one in which it was crowded out. A team larger than what the others leave crowds the
    // processors itself: four threads beside four spinners on four processors get under 0.4 each too,
    // where one thread gets a processor of its own, so only such a team's window keeps a crowded plan.
    const bool full = othersDemand + ownShare >= static_cast<double>(processors) - 0.5;
    if (ran > 0 && full && ownShare / ran < 0.4 && (ran <= plan.threads || crowdedBefore))
        return TeamPlan{wanted, true, true};
    // Half a processor of slack: /proc/stat's ticks and the odd short task round either way.
    plan.spin = othersDemand + plan.threads <= static_cast<double>(processors) + 0.5;
    return plan;
}

LoadWatcher::LoadWatcher(std::function<std::optional<ProcessorReading>()> read, Clock now)
    : read_(std::move(read)), now_(std::move(now)) {}

TeamPlan LoadWatcher::plan(int wanted, int ran) {
    std::lock_guard lock(mutex_);
    // Reading /proc/stat costs tens of microseconds; the clock, nothing.
    const bool due = !last_ || now_() - last_->at >= kShortestWindow;
    if (const auto now = due ? read_() : std::nullopt) {
        if (!last_ || last_->processors != now->processors) {
            // Another mask: the earlier reading counted other processors.
            last_ = now;
            others_.reset();
            crowdedBefore_ = false;
            crowdedWindows_ = 0;
        } else if (now->at - last_->at >= kShortestWindow) {
            others_ = othersBetween(*last_, *now);
            const double wall = std::chrono::duration<double>(now->at - last_->at).count();
            own_ = std::clamp((now->ownSeconds - last_->ownSeconds) / wall, 0.0, double(now->processors));
            ran_ = ran;
            processors_ = now->processors;
            last_ = now;
            // A crowded plan's whole team cannot tell whether others still crowd it out: every so often
            // one window runs what they leave, which measures it again.
            crowdedBefore_ = crowdedWindows_ > 0 && crowdedWindows_ < kCrowdedWindows;
            const bool crowded = planForLoad(wanted, processors_, *others_, own_, ran_, crowdedBefore_).crowded;
            crowdedWindows_ = crowded ? crowdedWindows_ + 1 : 0;
        }
    }
    if (!others_) return planForLoad(wanted, std::max(1, wanted), 0.0);
    return planForLoad(wanted, processors_, *others_, own_, ran_, crowdedBefore_);
}

TeamPlan automaticPlan(int wanted, int ran) {
    static LoadWatcher watcher([] { return readProcessors(); },
                               [] { return std::chrono::steady_clock::now(); });
    return watcher.plan(wanted, ran);
}

}  // namespace kessa

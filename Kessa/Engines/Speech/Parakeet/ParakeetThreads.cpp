#include "Kessa/Engines/Speech/Parakeet/ParakeetThreads.h"

#include <omp.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "Kessa/Engines/LanguageModel/ProcessorLoad.h"
#include "Kessa/Engines/LanguageModel/ThreadPool.h"
#include "KessaCore/Base/Log.h"

namespace kessa {

namespace {

std::atomic<int> threadSetting{0};
std::atomic<ParakeetSplit> splitSetting{ParakeetSplit::byLoad};
// Whether the latest look found others leaving no processor idle.
std::atomic<bool> processorsFull{false};

// OpenMP's default wait policy has every worker spin for a long while at each barrier. A layer has
// dozens of barriers, and beside other busy processes a spinning worker holds a processor that the
// one still computing needs: 5 s of speech then takes seconds instead of a tenth. The policy is read
// once, when the OpenMP library loads, before any code of ours runs, so a program that has this
// runtime starts itself again once with it set. A policy the user set is kept.
void startWithWaitingWorkersAsleep(int, char** argv, char**) {
    if (std::getenv("OMP_WAIT_POLICY") != nullptr || argv == nullptr || argv[0] == nullptr) return;
    if (setenv("OMP_WAIT_POLICY", "passive", 1) != 0) return;
    // The file's own path, so that ps and top keep the program's name; /proc/self/exe where the file
    // has been replaced since.
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length > 0) {
        path[length] = '\0';
        execv(path, argv);
    }
    execv("/proc/self/exe", argv);
    // Still here (no /proc): go on with the default policy; the first product says so.
}

// Before main and before any other static object of ours, with the program's own arguments (glibc
// hands them to every initialiser).
__attribute__((section(".init_array"),
               used)) void (*const startEntry)(int, char**, char**) = startWithWaitingWorkersAsleep;

int measuredTeam() {
    int team = 1;
#pragma omp parallel
    {
#pragma omp single
        team = omp_get_num_threads();
    }
    return team;
}

}  // namespace

int useParakeetThreads() {
    // Inside the team's region a product runs on its calling thread alone.
    if (omp_in_parallel()) return 1;
    // What the team depends on: the setting, this thread's limit (a teams region can lower it) and
    // how deep in active parallel regions the call is made.
    thread_local int appliedWanted = 0, appliedLimit = 0, appliedLevel = -1, team = 1;
    // The automatic team is every usable processor whatever the load (automaticPlan()).
    const int wanted = parakeetThreads();
    const int limit = omp_get_thread_limit(), level = omp_get_active_level();
    if (wanted == appliedWanted && limit == appliedLimit && level == appliedLevel) return team;
    // A team that shrinks with the load (OMP_DYNAMIC) would break a plan made for a larger one.
    omp_set_dynamic(0);
    omp_set_num_threads(wanted);
    team = measuredTeam();
    if (team != wanted) {
        static std::atomic<bool> told{false};
        if (!told.exchange(true))
            log("The speech model's products run on " + std::to_string(team) + " thread" +
                (team == 1 ? "" : "s") + " where " + std::to_string(wanted) +
                " were planned: OpenMP gives this thread no more.");
        omp_set_num_threads(team);
    }
    static std::atomic<bool> toldPolicy{false};
    if (std::getenv("OMP_WAIT_POLICY") == nullptr && !toldPolicy.exchange(true))
        log("The speech model's threads spin while they wait: the program could not start itself again with "
            "OMP_WAIT_POLICY set, and a busy machine will slow dictation.");
    appliedWanted = wanted;
    appliedLimit = limit;
    appliedLevel = level;
    return team;
}

bool fitParakeetThreadsToLoad() {
    // Looked at with a count set by hand too: the look also serves the language model's team.
    // OpenMP's workers wait asleep whatever the plan (see startWithWaitingWorkersAsleep).
    const int wanted = parakeetThreads();
    const TeamPlan plan = automaticPlan(wanted);
    // Others leave about one processor or less: none is idle.
    processorsFull.store(wanted > 1 && plan.threads == 1, std::memory_order_relaxed);
    if (const ParakeetSplit split = splitSetting.load(); split != ParakeetSplit::byLoad)
        return split == ParakeetSplit::rows;
    // The plan leaves out a thread where others hold half a processor or more.
    return plan.threads < wanted;
}

void setParakeetSplit(ParakeetSplit split) {
    splitSetting.store(split);
}

bool parakeetProcessorsFull() {
    return processorsFull.load(std::memory_order_relaxed);
}

std::vector<int> parakeetProcessors() {
    std::vector<int> processors;
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (sched_getaffinity(0, sizeof mask, &mask) != 0) return processors;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &mask)) processors.push_back(cpu);
    return processors;
}

KeptToProcessor::KeptToProcessor(int processor) {
    CPU_ZERO(&before_);
    if (processor < 0 || processor >= CPU_SETSIZE || sched_getaffinity(0, sizeof before_, &before_) != 0) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(processor, &one);
    kept_ = sched_setaffinity(0, sizeof one, &one) == 0;
}

KeptToProcessor::~KeptToProcessor() {
    if (kept_) sched_setaffinity(0, sizeof before_, &before_);
}

int parakeetThreads() {
    const int set = threadSetting.load(std::memory_order_relaxed);
    static const int automatic = ThreadPool::defaultThreads();
    return set > 0 ? set : automatic;
}

void setParakeetThreads(int threads) {
    threadSetting.store(threads);
}

}  // namespace kessa

// The runtime in a process of its own under each way OpenMP can give it fewer threads than it plans
// for: every product must still be computed whole, so the text is the reference's.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <nlohmann/json.hpp>
#include <thread>

#include "Kessa/Engines/LanguageModel/ProcessorLoad.h"
#include "Kessa/Engines/Speech/Parakeet/ParakeetModel.h"
#include "Kessa/Engines/Speech/Parakeet/ParakeetThreads.h"
#include "engines/Speech/Parakeet/ParakeetOracle.h"
#include "support/BuildPaths.h"
#include "support/ChildProcess.h"

extern char** environ;

namespace kessa {
namespace {

struct Start {
    std::string name;
    std::vector<std::string> environment;  // added to the test's own
    bool oneProcessor = false;
};

// The first processor this test may run on, for a mask of one.
std::string firstProcessor() {
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set)) return std::to_string(cpu);
    return "0";
}

// The first two processors this test may run on; fewer where it has fewer.
cpu_set_t firstTwoProcessors() {
    cpu_set_t mine, two;
    CPU_ZERO(&mine);
    CPU_ZERO(&two);
    sched_getaffinity(0, sizeof mine, &mine);
    for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < 2; ++cpu) {
        if (!CPU_ISSET(cpu, &mine)) continue;
        CPU_SET(cpu, &two);
        ++kept;
    }
    return two;
}

// Processes that only spin, on this thread's processors, while it lives.
class Spinners {
  public:
    explicit Spinners(int count) {
        for (int i = 0; i < count; ++i) {
            const pid_t child = fork();
            if (child == 0) {
                volatile unsigned long spin = 0;
                for (;;) spin = spin + 1;
            }
            children_.push_back(child);
        }
    }
    ~Spinners() {
        for (const pid_t child : children_) kill(child, SIGKILL);
        for (const pid_t child : children_) waitpid(child, nullptr, 0);
    }
    Spinners(const Spinners&) = delete;
    Spinners& operator=(const Spinners&) = delete;

  private:
    std::vector<pid_t> children_;
};

test::ProgramRun transcribe(const Start& start, const std::string& name) {
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (!entry.starts_with("OMP_") && !entry.starts_with("GOMP_")) environment.push_back(entry);
    }
    environment.insert(environment.end(), start.environment.begin(), start.environment.end());
    std::vector<std::string> arguments = {test::oracleFolder().string(), name};
    if (!start.oneProcessor) return test::runChild(kessa::test::paths::parakeetRun, arguments, environment);
    arguments.insert(arguments.begin(), {"-c", firstProcessor(), kessa::test::paths::parakeetRun});
    return test::runChild("/usr/bin/taskset", arguments, environment);
}

class ParakeetTeam : public ::testing::TestWithParam<Start> {};

// The default path as this process, started as every test is, computes it.
double defaultError(const test::OracleCase& c) {
    static const auto model = ParakeetModel::load(test::oracleFolder() / "model-f32");
    return test::relativeError(model->encode(c.featureMatrix(model->config().melBins)).values, c.rows);
}

TEST_P(ParakeetTeam, EveryProductIsComputedWhole) {
    for (const std::string name : {"speech", "thirty-seconds"}) {
        const auto c = test::oracleCase(name);
        const test::ProgramRun run = transcribe(GetParam(), name);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const auto out = nlohmann::json::parse(run.out);
        std::vector<int> want;
        for (const auto& token : c.tokens) want.push_back(token.id);
        EXPECT_EQ(out["tokens"].get<std::vector<int>>(), want) << name;
        EXPECT_EQ(out["text"].get<std::string>(), c.text) << name;
        // Another team sums in another order, and no more than that changes.
        EXPECT_NEAR(out["defaultError"].get<double>(), defaultError(c), 1e-3) << name;
        EXPECT_GE(out["team"].get<int>(), 1);
    }
}

// A busier machine changes how the encoder shares its layers (by rows beside busy programs) and the
// team: neither may change the bits, or the same recording would give another text.
TEST(ParakeetTeamBits, EveryTeamAndSplitEncodesTheSameBits) {
    const auto model = ParakeetModel::load(test::oracleFolder() / "model-f32");
    for (const std::string name : {"speech", "thirty-seconds"}) {
        const auto features = test::oracleCase(name).featureMatrix(model->config().melBins);
        setParakeetThreads(1);
        setParakeetSplit(ParakeetSplit::columns);
        const auto alone = model->encode(features);
        for (const auto split : {ParakeetSplit::columns, ParakeetSplit::rows})
            for (const int threads : {1, 2, 3, 4}) {
                setParakeetThreads(threads);
                setParakeetSplit(split);
                const auto got = model->encode(features);
                ASSERT_EQ(got.values.size(), alone.values.size());
                size_t differing = 0;
                for (size_t i = 0; i < got.values.size(); ++i)
                    differing += std::memcmp(&got.values[i], &alone.values[i], sizeof(float)) != 0;
                EXPECT_EQ(differing, 0u) << name << (split == ParakeetSplit::rows ? " by rows" : " by columns")
                                         << " on " << threads << " threads";
            }
    }
    setParakeetThreads(0);
    setParakeetSplit(ParakeetSplit::byLoad);
}

// By rows each thread of the team keeps to a processor of its own while the layers run, and gives it
// back after: the calling thread is the program's, and a processor kept from it would outlast the
// encoding.
TEST(ParakeetTeamPlaces, AThreadKeepsToOneProcessorAndGetsItsOwnBack) {
    auto maskNow = [] {
        cpu_set_t mask;
        CPU_ZERO(&mask);
        EXPECT_EQ(sched_getaffinity(0, sizeof mask, &mask), 0);
        return mask;
    };
    const cpu_set_t before = maskNow();
    const std::vector<int> processors = parakeetProcessors();
    ASSERT_EQ(int(processors.size()), CPU_COUNT(&before));
    if (processors.size() < 2) GTEST_SKIP() << "one processor: nowhere else to keep to";
    {
        const KeptToProcessor kept(processors.back());
        EXPECT_TRUE(kept.kept());
        const cpu_set_t now = maskNow();
        EXPECT_EQ(CPU_COUNT(&now), 1);
        EXPECT_TRUE(CPU_ISSET(processors.back(), &now));
        EXPECT_EQ(sched_getcpu(), processors.back());
    }
    cpu_set_t after = maskNow();
    EXPECT_TRUE(CPU_EQUAL(&after, &before));
    for (const int nowhere : {-1, CPU_SETSIZE}) {
        const KeptToProcessor none(nowhere);
        EXPECT_FALSE(none.kept());
        after = maskNow();
        EXPECT_TRUE(CPU_EQUAL(&after, &before)) << nowhere;
    }

    // The encoder keeps its threads so only where others leave no processor idle: beside a spinner on
    // each of two processors.
    const auto model = ParakeetModel::load(test::oracleFolder() / "model-f32");
    const auto features = test::oracleCase("speech").featureMatrix(model->config().melBins);
    const cpu_set_t two = firstTwoProcessors();
    ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
    // A look past the shortest window, which starts one over these two processors.
    std::this_thread::sleep_for(LoadWatcher::kShortestWindow);
    fitParakeetThreadsToLoad();
    {
        const Spinners spinners(2);
        // Long enough for /proc/stat's ticks to count them; anything else busy there only adds to it.
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        setParakeetThreads(2);
        setParakeetSplit(ParakeetSplit::rows);
        fitParakeetThreadsToLoad();
        EXPECT_TRUE(parakeetProcessorsFull());
        model->encode(features);
    }
    setParakeetThreads(0);
    setParakeetSplit(ParakeetSplit::byLoad);
    after = maskNow();
    EXPECT_TRUE(CPU_EQUAL(&after, &two)) << "the encoder kept the caller to " << CPU_COUNT(&after)
                                         << " processors";
    sched_setaffinity(0, sizeof before, &before);
}

INSTANTIATE_TEST_SUITE_P(
    Starts, ParakeetTeam,
    ::testing::Values(Start{"ThreadLimitOne", {"OMP_THREAD_LIMIT=1"}},
                      Start{"ThreadLimitTwo", {"OMP_THREAD_LIMIT=2", "KESSA_PARAKEET_THREADS=4"}},
                      Start{"DynamicTeams", {"OMP_DYNAMIC=true"}}, Start{"OneProcessor", {}, true},
                      Start{"SpinningWorkers", {"OMP_WAIT_POLICY=active"}}),
    [](const auto& info) { return info.param.name; });

// Beside programs that hold every processor it may use, the runtime keeps its whole team: its workers
// wait asleep, and a larger team gets the larger share of the processors.
TEST(ParakeetTeamBesideBusyProcessors, SpinnersOnEveryProcessorKeepTheWholeTeam) {
    cpu_set_t mine;
    CPU_ZERO(&mine);
    ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
    const cpu_set_t two = firstTwoProcessors();
    if (CPU_COUNT(&two) < 2) GTEST_SKIP() << "one processor: no team to shrink";
    ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
    fitParakeetThreadsToLoad();
    int team = 0;
    {
        const Spinners spinners(2);
        // Long enough for /proc/stat's ticks to count them; anything else busy there only adds to it.
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        fitParakeetThreadsToLoad();
        team = useParakeetThreads();
    }
    sched_setaffinity(0, sizeof mine, &mine);
    EXPECT_EQ(team, parakeetThreads());
    EXPECT_GE(team, 2);
}

}  // namespace
}  // namespace kessa

// From the model folder to a model ready to transcribe, for the full-size random model that
// `parakeet_oracle.py <folder> --full` writes (KESSA_PARAKEET_MODEL names its model-full folder): the
// first load, which packs the weights and writes the packed copy beside the model, then the second,
// which maps that copy. Each load runs in a fresh process, as a start of the program would, and reports
// its resident memory once loaded. The file's pages are wherever the previous load left them (the page
// cache, on a machine with room for it).
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Kessa/Engines/Speech/Parakeet/ParakeetModel.h"
#include "Kessa/Engines/Speech/Parakeet/ParakeetPackedCache.h"

namespace {

using namespace kessa;
namespace fs = std::filesystem;

fs::path folder() {
    const char* named = std::getenv("KESSA_PARAKEET_MODEL");
    return named ? fs::path(named) : fs::path();
}

double statusMegabytes(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::string(field).size())) / 1024.0;
    return 0;
}

struct Load {
    double seconds = -1, residentMegabytes = 0, peakMegabytes = 0, cacheMegabytes = 0;
};

// One load in a child process; a failed load reports a negative time.
Load loadInChild() {
    int pipe[2];
    if (::pipe(pipe) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        Load load;
        try {
            const auto start = std::chrono::steady_clock::now();
            const auto model = ParakeetModel::load(folder());
            load.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            load.residentMegabytes = statusMegabytes("VmRSS:");
            load.peakMegabytes = statusMegabytes("VmHWM:");
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s\n", error.what());
        }
        if (::write(pipe[1], &load, sizeof load) != sizeof load) ::_exit(1);
        ::_exit(0);
    }
    ::close(pipe[1]);
    Load load;
    if (::read(pipe[0], &load, sizeof load) != sizeof load) load = {};
    ::close(pipe[0]);
    ::waitpid(child, nullptr, 0);
    std::error_code error;
    const auto size = fs::file_size(folder() / ParakeetPackedCache::fileName(ParakeetPrecision::int8), error);
    load.cacheMegabytes = error ? 0 : double(size) / (1 << 20);
    return load;
}

void report(benchmark::State& state, const Load& load) {
    if (load.seconds < 0) state.SkipWithError("the model did not load (is KESSA_PARAKEET_MODEL a model folder?)");
    state.SetIterationTime(load.seconds);
    state.counters["seconds"] = load.seconds;
    state.counters["rss_MB"] = load.residentMegabytes;
    state.counters["peak_MB"] = load.peakMegabytes;
    state.counters["cache_MB"] = load.cacheMegabytes;
}

void BM_FirstLoadWritesThePackedCopy(benchmark::State& state) {
    for (auto _ : state) {
        fs::remove(folder() / ParakeetPackedCache::fileName(ParakeetPrecision::int8));
        report(state, loadInChild());
    }
}
BENCHMARK(BM_FirstLoadWritesThePackedCopy)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SecondLoadMapsThePackedCopy(benchmark::State& state) {
    for (auto _ : state) report(state, loadInChild());
}
BENCHMARK(BM_SecondLoadMapsThePackedCopy)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

}  // namespace

BENCHMARK_MAIN();

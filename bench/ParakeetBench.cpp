// The neural recogniser's runtime on a full-size random model (the published 0.6B shapes, v3's 8192
// pieces), in its default 8-bit precision: samples to text for 5 s of audio, 300 s in the transcriber's
// 25 s utterances, the 8-bit products' own rate (for the ratio to the compute floor), the process's
// peak memory, and last the 8-bit path's error against the float path. Speed does not depend on the
// weights' values. The threads are the runtime's default (KESSA_PARAKEET_THREADS to compare counts);
// run under `taskset -c 0,1` for the two-processor figures. BM_SamplesToText5sBeside measures the same
// beside spinning processes.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <utility>

#include "Kessa/Engines/Speech/Parakeet/ParakeetModel.h"
#include "bench/BusyProcesses.h"
#include "bench/FullParakeetModel.h"
#include "engines/Speech/Parakeet/ParakeetOracle.h"

namespace {

using namespace kessa;
using namespace kessa::bench;

// The default (8-bit) model; KESSA_PARAKEET_MODEL names a model folder to load instead (one written by
// `parakeet_oracle.py <folder> --full`, to measure the loader's own peak).
const ParakeetModel& model() {
    static const auto loaded = [] {
        // KESSA_PARAKEET_THREADS overrides the default count, to compare counts.
        if (const char* threads = std::getenv("KESSA_PARAKEET_THREADS"))
            setParakeetThreads(std::atoi(threads));
        // KESSA_PARAKEET_SPLIT=columns or rows holds the encoder to one way of sharing its layers.
        if (const char* split = std::getenv("KESSA_PARAKEET_SPLIT"))
            setParakeetSplit(std::string(split) == "rows" ? ParakeetSplit::rows : ParakeetSplit::columns);
        if (const char* folder = std::getenv("KESSA_PARAKEET_MODEL")) return ParakeetModel::load(folder);
        // KESSA_PARAKEET_PRECISION=float32 or bfloat16 builds that precision instead, to compare.
        const char* wanted = std::getenv("KESSA_PARAKEET_PRECISION");
        const std::string name = wanted ? wanted : "int8";
        return fullModel(name == "float32"    ? ParakeetPrecision::float32
                         : name == "bfloat16" ? ParakeetPrecision::bfloat16
                                              : ParakeetPrecision::int8);
    }();
    return *loaded;
}

// The largest change between two joint outputs of the same frames.
double largestChange(const ParakeetMatrix& got, const ParakeetMatrix& want) {
    double worst = 0;
    for (size_t i = 0; i < got.values.size(); ++i)
        worst = std::max(worst, double(std::abs(got.values[i] - want.values[i])));
    return worst;
}


double peakMegabytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

void BM_SamplesToText5s(benchmark::State& state) {
    const auto samples = speechLike(5.0);
    model();  // made or loaded before the clock runs
    for (auto _ : state) benchmark::DoNotOptimize(model().transcribe(samples.data(), samples.size()));
    state.counters["threads"] = parakeetThreads();
    state.counters["peak_MB"] = peakMegabytes();
}
BENCHMARK(BM_SamplesToText5s)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(9)
    ->ReportAggregatesOnly();

// 5 s of samples to text, 15 times, beside range(0) spinning processes, on the automatic team or on
// range(1) threads set by hand: its p50 and p90.
void BM_SamplesToText5sBeside(benchmark::State& state) {
    const auto samples = speechLike(5.0);
    model();
    if (state.range(1) > 0) setParakeetThreads(int(state.range(1)));
    model().transcribe(samples.data(), samples.size());  // this thread's team, outside the clock
    std::vector<double> times;
    {
        const bench::BusyProcesses busy(int(state.range(0)));
        for (auto _ : state) {
            for (int run = 0; run < 15; ++run) {
                const auto start = std::chrono::steady_clock::now();
                benchmark::DoNotOptimize(model().transcribe(samples.data(), samples.size()));
                times.push_back(
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                        .count());
            }
        }
    }
    std::sort(times.begin(), times.end());
    state.counters["p50_ms"] = times[times.size() / 2];
    state.counters["p90_ms"] = times[times.size() * 9 / 10];
    // The team the runs had, fitted to the spinners beside them.
    state.counters["threads"] = useParakeetThreads();
    // Back to the automatic count, which follows the load: a count set by hand would be kept.
    setParakeetThreads(0);
}
// The automatic team beside each count set by hand, at each load, one after the other so that both
// see the same machine (under `taskset -c 0,1`, filter out the counts above two).
BENCHMARK(BM_SamplesToText5sBeside)
    ->ArgNames({"busy", "threads"})
    ->Apply([](benchmark::internal::Benchmark* b) {
        for (const int busy : {0, 2, 4})
            for (const int threads : {0, 1, 2, 3, 4}) b->Args({busy, threads});
    })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_Stages5s(benchmark::State& state) {
    const auto samples = speechLike(5.0);
    const auto features = model().features(samples.data(), samples.size());
    const auto rows = model().encode(features);
    double front = 0, encoder = 0, decoder = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(model().features(samples.data(), samples.size()));
        auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(model().encode(features));
        auto t2 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(model().decode(rows));
        auto t3 = std::chrono::steady_clock::now();
        front += std::chrono::duration<double, std::milli>(t1 - t0).count();
        encoder += std::chrono::duration<double, std::milli>(t2 - t1).count();
        decoder += std::chrono::duration<double, std::milli>(t3 - t2).count();
    }
    state.counters["front_ms"] = front / double(state.iterations());
    state.counters["encoder_ms"] = encoder / double(state.iterations());
    state.counters["decoder_ms"] = decoder / double(state.iterations());
}
BENCHMARK(BM_Stages5s)->Unit(benchmark::kMillisecond)->Iterations(3);

// 300 s as the transcriber decodes it: utterances of 25 s.
void BM_RealTimeFactor300s(benchmark::State& state) {
    const auto samples = speechLike(300.0);
    const size_t piece = 25 * 16000;
    model();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (size_t begin = 0; begin < samples.size(); begin += piece)
            benchmark::DoNotOptimize(
                model().transcribe(samples.data() + begin, std::min(piece, samples.size() - begin)));
        state.counters["rtf"] =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / 300.0;
    }
    state.counters["peak_MB"] = peakMegabytes();
}
BENCHMARK(BM_RealTimeFactor300s)->Unit(benchmark::kMillisecond)->Iterations(1);

// The 8-bit products' rate, quantising included, on the feed-forward product of 5 s (63 rows) and of
// 25 s (313 rows): the measured peak for the ratio to the compute floor.
void BM_Int8ProductPeak(benchmark::State& state) {
    const int m = int(state.range(0)), k = 1024, n = 4096;
    model();
    const ParakeetLinear weight = linear(n, k, ParakeetPrecision::int8);
    const auto a = random(size_t(m) * k, 1.0);
    std::vector<float> c(size_t(m) * n);
    for (auto _ : state) weight.apply(a.data(), m, c.data());
    state.counters["GOPS"] = benchmark::Counter(
        2.0 * m * n * k, benchmark::Counter::kIsIterationInvariantRate, benchmark::Counter::kIs1000);
}
BENCHMARK(BM_Int8ProductPeak)->Arg(63)->Arg(313)->Unit(benchmark::kMillisecond);

// One encoder product of 5 s (63 rows) on the path this process takes (KESSA_MAX_ISA to force a lower
// one), in float (oneDNN), bfloat16 (oneDNN; float where the processor lacks it) and eight bits (ours on
// AVX2 and AVX-VNNI, oneDNN's with AVX-512), for each shape of product: the feed-forward modules' first
// (1024 → 4096) and second (4096 → 1024), the convolution module's first (1024 → 2048), and the
// attention's and the convolution's second (1024 → 1024).
void BM_ProductPaths(benchmark::State& state) {
    const ParakeetPrecision type = std::array{ParakeetPrecision::float32, ParakeetPrecision::bfloat16,
                                              ParakeetPrecision::int8}[size_t(state.range(0))];
    const auto [k, n] = std::array{std::pair{1024, 4096}, std::pair{4096, 1024}, std::pair{1024, 2048},
                                   std::pair{1024, 1024}}[size_t(state.range(1))];
    const int m = 63;
    model();
    const ParakeetLinear weight = linear(n, k, type);
    const auto a = random(size_t(m) * k, 1.0);
    std::vector<float> c(size_t(m) * n);
    for (auto _ : state) weight.apply(a.data(), m, c.data());
    const char* isa = std::getenv("KESSA_MAX_ISA");
    state.SetLabel(
        std::string(type == ParakeetPrecision::int8 && parakeetOwnIntegers() ? "own " : "oneDNN ") +
        (isa ? isa : "uncapped") + ", stored as " + std::to_string(int(ParakeetLinear::storedType(type))));
    state.counters["threads"] = parakeetThreads();
    state.counters["GOPS"] = benchmark::Counter(
        2.0 * m * n * k, benchmark::Counter::kIsIterationInvariantRate, benchmark::Counter::kIs1000);
}
BENCHMARK(BM_ProductPaths)
    ->ArgNames({"type", "shape"})
    ->ArgsProduct({{0, 1, 2}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(0.3)
    ->UseRealTime();

// The 8-bit path against the float path on the same full-size weights, 5 s of audio: the encoder rows'
// RMS relative error, the largest change it makes to a joint output (before any token), the share of
// frames whose best output leads the second by more than twice that, and the first token that differs.
// Builds a float model beside the default one (2.5 GB more), so it runs last.
void BM_AccuracyAgainstFloat(benchmark::State& state) {
    const auto samples = speechLike(5.0);
    const ParakeetModel& quantised = model();
    const auto reference = fullModel(ParakeetPrecision::float32);
    const auto features = reference->features(samples.data(), samples.size());
    ParakeetMatrix rows, wanted;
    for (auto _ : state) {
        rows = quantised.encode(features);
        wanted = reference->encode(features);
    }
    double difference = 0, scale = 0;
    for (size_t i = 0; i < rows.values.size(); ++i) {
        difference += std::pow(double(rows.values[i]) - wanted.values[i], 2);
        scale += std::pow(double(wanted.values[i]), 2);
    }
    const ParakeetMatrix want = reference->firstLogits(wanted);
    const double worst = largestChange(quantised.firstLogits(rows), want);
    const int tokens = quantised.config().vocabularySize + 1;
    int clear = 0;
    for (int t = 0; t < want.rows; ++t) {
        std::vector<float> row(want.row(t), want.row(t) + tokens);
        std::partial_sort(row.begin(), row.begin() + 2, row.end(), std::greater<>());
        if (row[0] - row[1] > 2 * worst) ++clear;
    }
    const auto a = quantised.decode(rows), b = reference->decode(wanted);
    size_t same = 0;
    while (same < a.size() && same < b.size() && a[same].id == b[same].id && a[same].frame == b[same].frame)
        ++same;
    state.counters["rms_relative"] = std::sqrt(difference / scale);
    state.counters["logit_error"] = worst;
    state.counters["clear_frames"] = double(clear) / std::max(1, want.rows);
    state.counters["tokens"] = double(b.size());
    state.counters["tokens_equal_before_first_difference"] = double(same);
}
BENCHMARK(BM_AccuracyAgainstFloat)->Unit(benchmark::kMillisecond)->Iterations(1);

// The precision schemes measured against the reference: float, the default, bfloat16 throughout (float
// where the processor lacks it), all eight bits, and the default with one group of products changed.
std::vector<std::pair<std::string, ParakeetScheme>> measuredSchemes() {
    const ParakeetPrecision i = ParakeetPrecision::int8, f = ParakeetPrecision::float32,
                            b = ParakeetPrecision::bfloat16;
    const ParakeetScheme d = ParakeetScheme::of(i);
    auto with = [&](ParakeetPrecision ParakeetScheme::*group, ParakeetPrecision type) {
        ParakeetScheme s = d;
        s.*group = type;
        return s;
    };
    return {{"float", ParakeetScheme::of(f)},
            {"default", d},
            {"bfloat16", ParakeetScheme::of(ParakeetPrecision::bfloat16)},
            {"all-int8", {i, i, i, i, i, i, i, i, i, i}},
            {"default, feed-forward in int8", with(&ParakeetScheme::feedForwardIn, i)},
            {"default, convolution in float", with(&ParakeetScheme::convIn, f)},
            {"default, feed-forward out int8", with(&ParakeetScheme::feedForwardOut, i)},
            {"default, attention int8", [&] {
                 ParakeetScheme s = d;
                 s.queryKey = s.value = s.attentionOut = s.position = i;
                 return s;
             }()},
            {"default, attention value int8", with(&ParakeetScheme::value, i)},
            {"default, attention output int8", with(&ParakeetScheme::attentionOut, i)},
            {"default, convolution out int8", with(&ParakeetScheme::convOut, i)},
            {"default, subsampling int8", with(&ParakeetScheme::subsampling, i)},
            // Where our own kernels put the whole encoder in eight bits: each group back in bfloat16
            // (float where the processor lacks it) alone.
            {"default, feed-forward in bfloat16", with(&ParakeetScheme::feedForwardIn, b)},
            {"default, feed-forward out bfloat16", with(&ParakeetScheme::feedForwardOut, b)},
            {"default, attention query and key bfloat16", with(&ParakeetScheme::queryKey, b)},
            {"default, attention value bfloat16", with(&ParakeetScheme::value, b)},
            {"default, attention output bfloat16", with(&ParakeetScheme::attentionOut, b)},
            {"default, positions' projection bfloat16", with(&ParakeetScheme::position, b)},
            {"default, convolution in bfloat16", with(&ParakeetScheme::convIn, b)},
            {"default, convolution out bfloat16", with(&ParakeetScheme::convOut, b)},
            {"default, subsampling bfloat16", with(&ParakeetScheme::subsampling, b)},
            {"default, positions' projection int8", with(&ParakeetScheme::position, i)}};
}

// One scheme (the argument indexes measuredSchemes()) against the float64 reference itself at full
// size: KESSA_PARAKEET_ORACLE names the folder that `parakeet_oracle.py <folder> --full` wrote (its
// model, BF16, and its cases: "speech", 2 s, "five-seconds" and "long", 10 s). Reports the encoder
// rows' RMS relative error on each case, how many of the speech case's tokens equal the reference's
// before the first that differs, the reference's smallest lead of a best output over the second, the
// largest change the default makes to a joint output against the float path, and the reference's lead
// at the scheme's first differing token.
void BM_AccuracyAgainstOracle(benchmark::State& state) {
    const char* folder = std::getenv("KESSA_PARAKEET_ORACLE");
    if (!folder) {
        state.SkipWithError("KESSA_PARAKEET_ORACLE names no reference folder");
        return;
    }
    const auto [name, scheme] = measuredSchemes().at(size_t(state.range(0)));
    state.SetLabel(name);
    const std::filesystem::path model = std::filesystem::path(folder) / "model-full";
    auto load = [&](const ParakeetScheme& wanted) {
        ParakeetConfig config = ParakeetConfig::load(model / ParakeetModel::kConfigFile);
        ParakeetWeights weights = ParakeetWeights::load(model / ParakeetModel::kWeightsFile, config, wanted);
        return ParakeetModel::fromParts(std::move(config), std::move(weights));
    };
    const auto measured = load(scheme);
    const auto cases = test::oracleIndex(folder)["cases"];
    for (auto _ : state) {
        for (const auto& [caseName, entry] : cases.items()) {
            const auto reference = test::oracleCase(caseName, folder);
            const ParakeetMatrix rows = measured->encode(reference.featureMatrix(measured->config().melBins));
            state.counters["rms_" + caseName] = test::relativeError(rows.values, reference.rows);
        }
    }
    const auto reference = test::oracleCase("speech", folder);
    const auto index = cases["speech"];
    const ParakeetMatrix rows = measured->encode(reference.featureMatrix(measured->config().melBins));
    const auto got = measured->decode(rows);
    size_t same = 0;
    while (same < got.size() && same < reference.tokens.size() && got[same].id == reference.tokens[same].id &&
           got[same].frame == reference.tokens[same].frame &&
           got[same].duration == reference.tokens[same].duration)
        ++same;
    state.counters["tokens"] = double(reference.tokens.size());
    state.counters["tokens_equal"] = double(same);
    state.counters["closest_lead"] = index["closest"].is_null() ? 0.0 : index["closest"].get<double>();
    if (name == "default") {
        const auto plain = load(ParakeetScheme::of(ParakeetPrecision::float32));
        state.counters["logit_error"] = largestChange(
            measured->firstLogits(rows),
            plain->firstLogits(plain->encode(reference.featureMatrix(plain->config().melBins))));
    }
    // The reference's lead where the scheme first emits another token: under the measured error, the
    // two are a near tie that either may take.
    if (same < reference.tokens.size() && !index["tokens"][same]["lead"].is_null())
        state.counters["lead_at_first_difference"] = index["tokens"][same]["lead"].get<double>();
}
BENCHMARK(BM_AccuracyAgainstOracle)
    ->DenseRange(0, int(measuredSchemes().size()) - 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();

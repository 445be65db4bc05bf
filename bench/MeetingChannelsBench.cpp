// The call tap's mixer: CPU time per recorded second of summing two streams' 100 ms blocks.
#include <benchmark/benchmark.h>

#include <vector>

#include "Kessa/Meetings/MeetingAudio.h"

namespace kessa {
namespace {

void mixerTwoStreams(benchmark::State& state) {
    std::size_t handed = 0;
    CallMixer mixer(2, [&](std::span<const float> samples, std::uint64_t) { handed += samples.size(); });
    const std::vector<float> block(CallMixer::kBlock, 0.1f);
    std::uint64_t host = 0;
    for (auto _ : state) {
        // One recorded second: ten blocks from each stream.
        for (int i = 0; i < 10; ++i) {
            mixer.add(0, block, host);
            mixer.add(1, block, host);
            host += 100'000'000;
        }
    }
    benchmark::DoNotOptimize(handed);
    state.counters["cpuSecondsPerRecordedSecond"] = benchmark::Counter(
        static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(mixerTwoStreams);

}  // namespace
}  // namespace kessa

BENCHMARK_MAIN();

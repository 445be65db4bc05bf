// Speaker finding on generated meetings: flite voices taking turns of 2–10 s for about ten minutes,
// clean and in the telephone band. Reports the share of speech time given to the right voice (after
// the best mapping of labels), the number of speakers found, and for a three-hour meeting the CPU
// seconds per audio hour and the peak memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>

#include "Kessa/Engines/Speakers/Diarizer.h"
#include "app/Meetings/GeneratedMeeting.h"

namespace kessa {
namespace {

const std::vector<std::string> kVoices{"slt", "rms", "awb", "kal16"};

class Samples final : public SampleSource {
  public:
    explicit Samples(const std::vector<float>& samples) : samples_(samples) {}
    std::int64_t sampleCount() const override { return static_cast<std::int64_t>(samples_.size()); }
    std::int64_t copySamples(float* into, std::int64_t offset, std::int64_t count) override {
        const std::int64_t start = std::max<std::int64_t>(offset, 0);
        const std::int64_t n = std::min(sampleCount() - start, count);
        if (n < 1) return 0;
        std::copy_n(samples_.begin() + start, n, into);
        return n;
    }

  private:
    const std::vector<float>& samples_;
};

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

Diarizer::Config config() {
    Diarizer::Config config;
    if (const char* threshold = std::getenv("KESSA_CLUSTER_THRESHOLD"))
        config.clusterThreshold = std::atof(threshold);
    return config;
}

void accuracy(benchmark::State& state) {
    const auto speakers = static_cast<std::size_t>(state.range(0));
    const bool telephone = state.range(1) != 0;
    const std::vector<std::string> voices(kVoices.begin(),
                                          kVoices.begin() + static_cast<std::ptrdiff_t>(speakers));
    const test::GeneratedMeeting meeting =
        test::generateMeeting(voices, 600, static_cast<std::uint32_t>(11 + speakers), telephone);
    Samples source(meeting.samples);
    std::atomic<bool> cancel{false};
    Diarizer::Result result;
    for (auto _ : state) {
        Diarizer diarizer(config());
        result = diarizer.process(source, cancel);
    }
    std::vector<test::LabelledSpan> spans;
    for (const auto& segment : result.segments) spans.push_back({segment.label, segment.start, segment.end});
    state.counters["accuracy"] = test::speakerAccuracy(meeting, spans);
    state.counters["speakers"] = static_cast<double>(result.centroids.size());
    state.counters["voices"] = static_cast<double>(speakers);
}
BENCHMARK(accuracy)
    ->ArgsProduct({{2, 3, 4}, {0, 1}})
    ->ArgNames({"voices", "telephone"})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// Three hours: ten minutes of three voices spoken again and again.
void threeHours(benchmark::State& state) {
    const test::GeneratedMeeting part = test::generateMeeting({"slt", "rms", "awb"}, 600, 5);
    std::vector<float> samples;
    samples.reserve(part.samples.size() * 18);
    for (int i = 0; i < 18; ++i) samples.insert(samples.end(), part.samples.begin(), part.samples.end());
    Samples source(samples);
    std::atomic<bool> cancel{false};
    double cpu = 0;
    std::size_t found = 0;
    for (auto _ : state) {
        const double before = cpuSeconds();
        Diarizer diarizer(config());
        found = diarizer.process(source, cancel).centroids.size();
        cpu = cpuSeconds() - before;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double hours = static_cast<double>(samples.size()) / 16000.0 / 3600.0;
    state.counters["cpuSecondsPerAudioHour"] = cpu / hours;
    state.counters["peakMegabytes"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    state.counters["speakers"] = static_cast<double>(found);
}
BENCHMARK(threeHours)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace kessa

BENCHMARK_MAIN();

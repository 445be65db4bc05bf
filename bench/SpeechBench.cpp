// Speech recogniser figures: real-time factor on 30 s of speech on one, two and four threads, on 1,
// 10 and 30 minutes of sentences joined without pauses (one voiced region), the process's peak
// memory, and the word error rate over a set of flite sentences. Runs against the packaged
// PocketSphinx model through a data folder of links, as the tests do. Peak memory is the
// process's: run one length per process (--benchmark_filter) to read it for that length.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <mutex>

#include "Kessa/Engines/Speech/ParakeetTranscriber.h"
#include "Kessa/Engines/Speech/WorkFolder.h"
#include "engines/Speech/SpeechSamples.h"

namespace {

using namespace kessa;

const std::pair<const char*, const char*> kSentences[] = {
    {"Please send the quarterly report to the finance team before Friday.", "slt"},
    {"I would like to schedule a meeting with the design team next week.", "rms"},
    {"The weather today is sunny with a light breeze from the west.", "kal16"},
    {"Can you remind me to buy milk and bread on the way home?", "awb"},
    {"Let us meet at the station at half past nine.", "slt"},
    {"The children played in the garden until it was dark.", "rms"},
    {"Our new office opens on the third floor next month.", "kal16"},
    {"He asked whether the contract had been signed yet.", "awb"},
    {"Turn off the lights when you leave the room.", "slt"},
    {"The train to the airport leaves every twenty minutes.", "rms"},
    {"She wrote a short note and left it on the table.", "kal16"},
    {"We need two more chairs for the meeting this afternoon.", "awb"},
};

struct Fixture {
    WorkFolder folder{"kessa-bench"};
    std::unique_ptr<ParakeetTranscriber> transcriber;
    std::vector<float> thirtySeconds;

    Fixture() {
        test::installPackagedSpeech(KessaHome(folder.path()));
        transcriber = std::make_unique<ParakeetTranscriber>(
            LocalModels(KessaHome(folder.path()), "mlx-community/Qwen3-0.6B-4bit"),
            ParakeetTranscriber::Limits{.decoders = 4});
        transcriber->load();
        for (size_t i = 0; thirtySeconds.size() < 30 * static_cast<size_t>(kSampleRateHz); ++i) {
            const auto& [text, voice] = kSentences[i % std::size(kSentences)];
            thirtySeconds = test::joined({thirtySeconds, test::speak(text, voice), test::silence(0.4)});
        }
        thirtySeconds.resize(30 * static_cast<size_t>(kSampleRateHz));
    }
};

Fixture& fixture() {
    static Fixture shared;
    return shared;
}

double peakResidentMegabytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

void BM_TranscribeThirtySeconds(benchmark::State& state) {
    Fixture& shared = fixture();
    double seconds = 0;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(shared.transcriber->transcribe(shared.thirtySeconds, "en", nullptr));
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }
    // Each thread reports its own figures; the averages are what one call sees.
    const auto perThread = benchmark::Counter::kAvgThreads;
    state.counters["rtf"] =
        benchmark::Counter(seconds / static_cast<double>(state.iterations()) / 30.0, perThread);
    state.counters["peak_MB"] = benchmark::Counter(peakResidentMegabytes(), perThread);
    state.counters["decoders"] =
        benchmark::Counter(static_cast<double>(shared.transcriber->decoderCount()), perThread);
}
BENCHMARK(BM_TranscribeThirtySeconds)
    ->Threads(1)
    ->Threads(2)
    ->Threads(4)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

// The sentences without the silence flite puts around them, joined until `minutes` are filled.
std::vector<float> joinedSpeech(double minutes) {
    static std::vector<float> round;
    if (round.empty())
        for (const auto& [text, voice] : kSentences) {
            const auto samples = test::withoutSilenceAround(test::speak(text, voice));
            round.insert(round.end(), samples.begin(), samples.end());
        }
    const auto length = static_cast<size_t>(minutes * 60 * kSampleRateHz);
    std::vector<float> samples;
    samples.reserve(length + round.size());
    while (samples.size() < length) samples.insert(samples.end(), round.begin(), round.end());
    samples.resize(length);
    return samples;
}

void BM_TranscribeJoinedSpeech(benchmark::State& state) {
    Fixture& shared = fixture();
    const double minutes = static_cast<double>(state.range(0));
    const auto samples = joinedSpeech(minutes);
    double seconds = 0;
    size_t words = 0;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        words = shared.transcriber->transcribe(samples, "en", nullptr).timings.size();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }
    state.counters["rtf"] = seconds / static_cast<double>(state.iterations()) / (minutes * 60);
    state.counters["peak_MB"] = peakResidentMegabytes();
    state.counters["words"] = static_cast<double>(words);
}
BENCHMARK(BM_TranscribeJoinedSpeech)->Arg(1)->Arg(10)->Arg(30)->Iterations(1)->Unit(benchmark::kSecond);

// One utterance of the given seconds, uncut: how the decoder's time and memory grow with the
// utterance's length, which sets the limit regions are cut at.
void BM_DecodeOneUtterance(benchmark::State& state) {
    Fixture& shared = fixture();
    static ParakeetTranscriber uncut(
        LocalModels(KessaHome(shared.folder.path()), "mlx-community/Qwen3-0.6B-4bit"),
        ParakeetTranscriber::Limits{.decoders = 1, .longestUtteranceSeconds = 1e6});
    uncut.load();  // not timed
    const double seconds = static_cast<double>(state.range(0));
    const auto samples = joinedSpeech(seconds / 60);
    double elapsed = 0;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(uncut.transcribe(samples, "en", nullptr));
        elapsed += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }
    state.counters["rtf"] = elapsed / static_cast<double>(state.iterations()) / seconds;
    state.counters["peak_MB"] = peakResidentMegabytes();
}
BENCHMARK(BM_DecodeOneUtterance)
    ->Arg(10)
    ->Arg(20)
    ->Arg(30)
    ->Arg(60)
    ->Arg(120)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

void BM_FliteWordErrorRate(benchmark::State& state) {
    Fixture& shared = fixture();
    std::vector<std::vector<float>> audio;
    for (const auto& [text, voice] : kSentences) audio.push_back(test::speak(text, voice));
    double errors = 0, referenceWords = 0;
    for (auto _ : state) {
        errors = referenceWords = 0;
        for (size_t i = 0; i < audio.size(); ++i) {
            const auto transcript = shared.transcriber->transcribe(audio[i], "en", nullptr);
            const double words = static_cast<double>(test::words(kSentences[i].first).size());
            errors += test::wordErrorRate(kSentences[i].first, transcript.text) * words;
            referenceWords += words;
        }
    }
    state.counters["wer"] = errors / referenceWords;
    state.counters["clips"] = static_cast<double>(audio.size());
}
BENCHMARK(BM_FliteWordErrorRate)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();

// End of speech to pasted text on a private desktop session: a 5 s flite sentence played into the
// virtual microphone while the push-to-talk key is held, the key let go once the playback has drained,
// and the paste target's text change. Voice-to-text mode, no vocabulary, no rewrite, the clipboard kept.
// Reported as p50/p90 in milliseconds, with the split: key up to samples, transcription, pipeline
// total, keystroke to text. Every time is on CLOCK_MONOTONIC.
//
// It runs on whichever recogniser the data folder holds: PocketSphinx from the packages, or, with
// KESSA_BENCH_SPEECH_MODEL naming a folder with a neural model's "config.json" and "model.safetensors"
// (for one of the full size: tests/engines/Speech/Parakeet/parakeet_oracle.py <folder> --full, then
// <folder>/model-full), that model beside it. Any text pasted counts, so a random model's
// meaningless words are timed as well as real ones. The label names the recogniser the records name.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "KessaCore/Model/LocalModels.h"
#include "KessaCore/Model/RewriteModel.h"
#include "bench/desktop/PrivateSession.h"
#include "desktop/DictationHostProcess.h"
#include "engines/Speech/SpeechSamples.h"
#include "platform/Dictation/SoundSession.h"
#include "platform/PasteTargetProcess.h"
#include "support/XTestKeys.h"
#include "support/TestSupport.h"

namespace kessa {
namespace {

using bench::percentile;

using namespace std::chrono_literals;

constexpr int kRuns = 20;
constexpr unsigned kSuperR = 134;
const std::string kSentence =
    "please send the quarterly report to the whole team before friday and copy the finance office";

long long nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The number after "name=" in a host line.
double field(const QString& line, const QString& name) {
    const qsizetype at = line.indexOf(name + "=");
    return at < 0 ? 0 : line.mid(at + name.size() + 1).section(' ', 0, 0).toDouble();
}

// The packaged speech models, and the neural model's files linked in when the environment names them.
void installSpeech(const KessaHome& home) {
    namespace fs = std::filesystem;
    home.prepare();
    test::installPackagedSpeech(home);
    const char* neural = std::getenv("KESSA_BENCH_SPEECH_MODEL");
    if (!neural || !*neural) return;
    const LocalModels models(home, RewriteModel::fast().repo);
    for (const char* name : {LocalModels::kNeuralConfigFile, LocalModels::kNeuralWeightsFile})
        fs::create_symlink(fs::absolute(fs::path(neural) / name), models.parakeetDirectory() / name);
    if (!models.hasParakeet())
        throw std::runtime_error("KESSA_BENCH_SPEECH_MODEL names no folder with config.json and model.safetensors");
}

void BM_EndOfSpeechToPasted(benchmark::State& state) {
    test::enterSoundSession();
    test::TempFolder folder;
    const KessaHome home(folder.path() / "home");
    installSpeech(home);
    test::Feeder feeder("vmic", 16000);
    const auto speech = test::joined({test::silence(0.4), test::speak(kSentence)});
    test::PasteTargetProcess target;
    test::DictationHostProcess host(home, test::DictationHostProcess::baseSettings());
    target.command("raise");
    test::waitUntilFront(target.pid(), 10000);

    std::vector<double> total, toSamples, transcription, pipeline, keystrokeToText;
    for (auto _ : state) {
        for (int run = 0; run < kRuns; ++run) {
            target.command("set ");
            const std::size_t lines = host.lines().size();
            const std::size_t texts = target.texts().size();
            test::sendKey(kSuperR, true);
            if (!host.waitForLine("phase recording", 20s, lines)) continue;
            feeder.queue(speech);
            test::runUntil([&] { return feeder.queueEmpty(); }, 30s);
            const long long keyUp = nowNs();
            test::sendKey(kSuperR, false);
            if (!host.waitForLine("saved", 60s, lines)) continue;
            test::runUntil(
                [&] {
                    for (std::size_t i = texts; i < target.texts().size(); ++i) {
                        if (!target.texts()[i].text.isEmpty()) return true;
                    }
                    return false;
                },
                5s);
            long long pasted = 0;
            for (std::size_t i = texts; i < target.texts().size() && pasted == 0; ++i) {
                if (!target.texts()[i].text.isEmpty()) pasted = target.texts()[i].monotonicNs;
            }
            const auto processing = host.find("phase processing", lines);
            const auto keystroke = host.find("keystroke", lines);
            const auto saved = host.find("saved", lines);
            if (pasted == 0 || !processing || !keystroke || !saved) continue;
            total.push_back(static_cast<double>(pasted - keyUp) / 1e6);
            toSamples.push_back(static_cast<double>(host.times()[*processing] - keyUp) / 1e6);
            keystrokeToText.push_back(static_cast<double>(pasted - host.times()[*keystroke]) / 1e6);
            transcription.push_back(field(host.lines()[*saved], "transcription"));
            pipeline.push_back(field(host.lines()[*saved], "total"));
            // Let the card close and the clipboard come back before the next run.
            test::runFor(1500ms);
        }
    }
    const auto records = host.records();
    state.SetLabel(records.empty() ? "no record" : records.back().recogniser.value_or("recogniser not named"));
    state.counters["runs"] = static_cast<double>(total.size());
    state.counters["total_p50_ms"] = percentile(total, 0.5);
    state.counters["total_p90_ms"] = percentile(total, 0.9);
    state.counters["keyup_to_samples_p50_ms"] = percentile(toSamples, 0.5);
    state.counters["transcription_p50_ms"] = percentile(transcription, 0.5);
    state.counters["transcription_p90_ms"] = percentile(transcription, 0.9);
    state.counters["pipeline_p50_ms"] = percentile(pipeline, 0.5);
    state.counters["pipeline_p90_ms"] = percentile(pipeline, 0.9);
    state.counters["keystroke_to_text_p50_ms"] = percentile(keystrokeToText, 0.5);
    state.counters["keystroke_to_text_p90_ms"] = percentile(keystrokeToText, 0.9);
}
BENCHMARK(BM_EndOfSpeechToPasted)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kessa

int main(int argc, char** argv) {
    kessa::bench::runOnPrivateSession(argc, argv);
}

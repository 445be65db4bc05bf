// End of speech to pasted text through the program a user starts: the real kessa on a private desktop
// session, started as the autostart entry starts it, with the neural model in its data folder,
// dictating into the paste target in front. A 5 s flite sentence plays into the virtual microphone
// while the push-to-talk key is held; the key is let go once the last sample has played; the time
// runs until the paste target's text changes. 20 dictations after one that is not counted (it loads
// the model), beside range(0) spinning processes. Run under `taskset -c 0,1` for the two-processor
// figures: kessa and the spinners inherit the mask.
//
// The model is KESSA_BENCH_SPEECH_MODEL's folder ("config.json" and "model.safetensors"), else the
// full-size random model the test suite writes in the build folder (ctest -R ParakeetFullModel).
// A random model's meaningless words are timed as well as real ones: any text pasted counts.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "KessaCore/History/RecordingMeta.h"
#include "KessaCore/Model/KessaHome.h"
#include "KessaCore/Model/LocalModels.h"
#include "KessaCore/Model/RewriteModel.h"
#include "KessaCore/Model/SettingsStore.h"
#include "bench/BusyProcesses.h"
#include "bench/desktop/PrivateSession.h"
#include "engines/Speech/SpeechSamples.h"
#include "platform/Dictation/SoundSession.h"
#include "platform/PasteTargetProcess.h"
#include "program/RunningProgram.h"
#include "support/BuildPaths.h"
#include "support/TestSupport.h"
#include "support/XTestKeys.h"

namespace kessa {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using bench::percentile;

constexpr int kRuns = 20;
constexpr unsigned kSuperR = 134;
const std::string kSentence =
    "please send the quarterly report to the whole team before friday and copy the finance office";

fs::path modelFolder() {
    const char* named = std::getenv("KESSA_BENCH_SPEECH_MODEL");
    return named && *named ? fs::path(named) : fs::path(kessa::test::paths::fullModel);
}

long long nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string tail(const std::string& text) { return text.size() > 2000 ? text.substr(text.size() - 2000) : text; }

// The newest kept dictation, and how many there are.
std::pair<std::optional<RecordingMeta>, int> newestRecord(const KessaHome& home) {
    std::error_code error;
    std::optional<RecordingMeta> newestMeta;
    int count = 0;
    auto newest = fs::file_time_type::min();
    for (const auto& entry : fs::directory_iterator(home.recordings(), error)) {
        const fs::path meta = entry.path() / "meta.json";
        if (!fs::exists(meta)) continue;
        ++count;
        if (fs::last_write_time(meta) < newest) continue;
        newest = fs::last_write_time(meta);
        newestMeta = RecordingMeta::fromJSON(readAll(meta));
    }
    return {newestMeta, count};
}

// The recogniser the newest kept dictation names.
std::string recogniserOfTheRecords(const KessaHome& home) {
    const auto meta = newestRecord(home).first;
    return meta ? meta->recogniser.value_or("recogniser not named") : "no record";
}

// What the newest record says of a dictation that pasted nothing: none kept, no voice, a failure.
std::string whatTheRecordSays(const KessaHome& home) {
    const auto [meta, count] = newestRecord(home);
    if (!meta) return "no record kept";
    return std::to_string(count) + " records; the newest: " + std::string(kOutcomeKindTexts.text(meta->outcome.kind)) +
           (meta->outcome.reason ? " (" + *meta->outcome.reason + ")" : "") + ", raw text \"" + meta->rawText + "\"";
}

void BM_ProgramEndOfSpeechToPasted(benchmark::State& state) {
    test::enterSoundSession();
    test::pactl({"set-source-mute", "mic", "0"});
    test::TempFolder folder;
    const KessaHome home(folder.path() / "data");
    home.prepare();
    test::installPackagedSpeech(home);
    const LocalModels models(home, RewriteModel::fast().repo);
    for (const char* name : {LocalModels::kNeuralConfigFile, LocalModels::kNeuralWeightsFile})
        fs::create_symlink(fs::absolute(modelFolder() / name), models.parakeetDirectory() / name);
    if (!models.hasParakeet()) {
        state.SkipWithError("no neural model: set KESSA_BENCH_SPEECH_MODEL or run ctest -R ParakeetFullModel");
        return;
    }
    Settings settings;
    settings.activeModeKey = "voice-to-text";
    settings.shortcuts.pushToTalk = Trigger::modifier(ModifierKey::rightCommand);
    settings.onboardingCompleted = true;
    SettingsStore(home).save(settings);

    auto variables = programEnvironment(folder.path());
    variables.push_back("KESSA_TEST_PROBE=" + (folder / "probe").string());
    variables.push_back("KESSA_HUB_URL=http://127.0.0.1:9");
    // A buffer that a busy machine does not starve: holes in the speech would time other words.
    test::Feeder feeder("vmic", 16000, test::Feeder::kSpeechLatencyMs);
    const auto speech = test::joined({test::silence(0.4), test::speak(kSentence), test::silence(0.3)});
    // Started as the autostart entry starts it, beside a tray: a start by hand opens the main window,
    // which would be in front of the target.
    Program tray("trayer", {"--edge", "top", "--align", "right", "--SetDockType", "true"}, variables);
    test::runFor(2s);
    Program kessa({"--at-login"}, variables, folder / "kessa.log");
    if (!test::runUntil([&] { return fs::exists(folder / "probe"); }, 120s)) {
        state.SkipWithError("kessa did not start");
        return;
    }
    test::PasteTargetProcess target;
    target.command("raise");
    test::waitUntilFront(target.pid(), 10000);

    // One dictation; the time from the last sample played to the text pasted, or none.
    auto dictate = [&](std::chrono::seconds within) -> std::optional<double> {
        // Kessa's own windows may have come up over it since the last one.
        target.command("raise");
        test::waitUntilFront(target.pid(), 10000);
        target.command("set ");
        const std::size_t texts = target.texts().size();
        const int records = newestRecord(home).second;
        test::sendKey(kSuperR, true);
        test::runFor(700ms);
        feeder.queue(speech);
        test::runUntil([&] { return feeder.queueEmpty(); }, 60s);
        test::runFor(feeder.lead());
        const long long keyUp = nowNs();
        test::sendKey(kSuperR, false);
        long long pasted = 0;
        test::runUntil(
            [&] {
                for (std::size_t i = texts; i < target.texts().size() && pasted == 0; ++i)
                    if (!target.texts()[i].text.trimmed().isEmpty()) pasted = target.texts()[i].monotonicNs;
                return pasted != 0;
            },
            within);
        // Let the card close and the clipboard come back before the next one.
        test::runFor(1500ms);
        if (pasted == 0) {
            std::fprintf(stderr, "not pasted; %s; kessa's log ends:\n%s\n", whatTheRecordSays(home).c_str(),
                         tail(readAll(folder / "kessa.log")).c_str());
            return std::nullopt;
        }
        // The record is saved after the paste; its timings say how much of the wait was recognition.
        test::runUntil([&] { return newestRecord(home).second > records; }, 10s);
        const auto meta = newestRecord(home).first;
        std::fprintf(stderr, "pasted after %.0f ms (recognition %lld ms, pipeline %lld ms)\n",
                     static_cast<double>(pasted - keyUp) / 1e6,
                     meta ? static_cast<long long>(meta->timings.transcription) : -1LL,
                     meta ? static_cast<long long>(meta->timings.total) : -1LL);
        return static_cast<double>(pasted - keyUp) / 1e6;
    };

    const auto first = dictate(600s);
    std::vector<double> total;
    int missed = 0;
    for (auto _ : state) {
        const bench::BusyProcesses busy(static_cast<int>(state.range(0)));
        for (int run = 0; run < kRuns; ++run) {
            const auto time = dictate(120s);
            if (time)
                total.push_back(*time);
            else
                ++missed;
        }
    }
    state.SetLabel(recogniserOfTheRecords(home));
    state.counters["first_ms"] = first.value_or(0);
    state.counters["pasted"] = static_cast<double>(total.size());
    state.counters["missed"] = missed;
    state.counters["p50_ms"] = percentile(total, 0.5);
    state.counters["p90_ms"] = percentile(total, 0.9);
    state.counters["max_ms"] = percentile(total, 1.0);
}
BENCHMARK(BM_ProgramEndOfSpeechToPasted)->ArgName("busy")->Arg(0)->Arg(2)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kessa

int main(int argc, char** argv) {
    kessa::bench::runOnPrivateSession(argc, argv);
}

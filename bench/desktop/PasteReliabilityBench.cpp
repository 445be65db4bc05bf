// How many dictations land in a plain editor on a loaded machine: 50 dictations through the dictation
// host and the real engines into the paste target, with four processes spinning on the CPU beside
// them. Each is counted pasted when the recorder says so and the target's field holds the text.
// Reported as pasted of runs; the lines the host logs for the others say why.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/BusyProcesses.h"
#include "bench/desktop/PrivateSession.h"
#include "desktop/DictationHostProcess.h"
#include "engines/Speech/SpeechSamples.h"
#include "platform/Dictation/SoundSession.h"
#include "platform/PasteTargetProcess.h"
#include "support/XTestKeys.h"
#include "support/TestSupport.h"

namespace kessa {
namespace {

using namespace std::chrono_literals;

constexpr int kRuns = 50;
constexpr int kBusyProcesses = 4;
constexpr unsigned kSuperR = 134;
const std::string kSentence = "please send the report to the team";

void BM_PastedUnderLoad(benchmark::State& state) {
    test::enterSoundSession();
    test::TempFolder folder;
    const KessaHome home(folder.path() / "home");
    test::Feeder feeder("vmic", 16000);
    const auto speech = test::joined({test::silence(0.4), test::speak(kSentence)});
    test::PasteTargetProcess target;
    test::DictationHostProcess host(home, test::DictationHostProcess::baseSettings());
    target.command("raise");
    test::waitUntilFront(target.pid(), 10000);

    int runs = 0, pasted = 0, unpasted = 0, lost = 0;
    for (auto _ : state) {
        bench::BusyProcesses busy(kBusyProcesses);
        for (int run = 0; run < kRuns; ++run) {
            target.command("set ");
            const std::size_t lines = host.lines().size();
            const std::size_t texts = target.texts().size();
            ++runs;
            test::sendKey(kSuperR, true);
            if (!host.waitForLine("phase recording", 30s, lines)) {
                test::sendKey(kSuperR, false);
                ++lost;
                continue;
            }
            feeder.queue(speech);
            test::runUntil([&] { return feeder.queueEmpty(); }, 30s);
            test::sendKey(kSuperR, false);
            if (!host.waitForLine("phase result", 90s, lines)) {
                ++lost;
                continue;
            }
            const bool saidPasted = host.find("phase result pasted", lines).has_value();
            const bool landed = test::runUntil(
                [&] {
                    for (std::size_t i = texts; i < target.texts().size(); ++i) {
                        if (!target.texts()[i].text.trimmed().isEmpty()) return true;
                    }
                    return false;
                },
                saidPasted ? 5s : 0s);
            if (saidPasted && landed) {
                ++pasted;
            } else {
                ++unpasted;
                std::fprintf(stderr, "run %d not pasted: %s\n", run, host.phase().toUtf8().constData());
            }
            // Let the card close and the clipboard come back before the next run.
            test::runFor(1500ms);
        }
    }
    state.counters["runs"] = runs;
    state.counters["pasted"] = pasted;
    state.counters["not_pasted"] = unpasted;
    state.counters["no_result"] = lost;
}
BENCHMARK(BM_PastedUnderLoad)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace kessa

int main(int argc, char** argv) {
    kessa::bench::runOnPrivateSession(argc, argv);
}

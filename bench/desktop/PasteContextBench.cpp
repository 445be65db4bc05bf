// Paste and context reading against the paste target on a private desktop session: the time from the
// keystroke to the target's fetch of the text and to its text change, and the time of one context
// reading (focus, field, selection, window walk). Reported as p50/p90 in milliseconds.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Kessa/Dictation/ContextCollector.h"
#include "Kessa/Dictation/Paster.h"
#include "Kessa/Platform/QtClipboard.h"
#include "bench/desktop/PrivateSession.h"
#include "platform/PasteTargetProcess.h"

namespace kessa {
namespace {

using bench::percentile;

constexpr int kRounds = 50;

double nanosecondsNow() {
    return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// Notes the moment each keystroke was through to the server.
class TimedKeys final : public SyntheticKeys {
  public:
    explicit TimedKeys(std::unique_ptr<SyntheticKeys> keys) : keys_(std::move(keys)) {}
    bool canSend() override { return keys_->canSend(); }
    bool sendPaste(int code, bool terminal) override {
        const bool sent = keys_->sendPaste(code, terminal);
        sentAtNs = nanosecondsNow();
        return sent;
    }
    bool sendSelectionPaste() override {
        const bool sent = keys_->sendSelectionPaste();
        sentAtNs = nanosecondsNow();
        return sent;
    }
    double sentAtNs = 0;

  private:
    std::unique_ptr<SyntheticKeys> keys_;
};

void BM_Paste(benchmark::State& state) {
    test::ensureDesktopApplication();
    auto accessibility = std::shared_ptr<Accessibility>(makeAtspiAccessibility());
    QtClipboard clipboard;
    TimedKeys keys(makeX11SyntheticKeys());
    auto front = makeX11FrontWindow();
    test::PasteTargetProcess target;
    Settings settings;
    std::vector<double> toFetch, toText;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            target.command("set start");
            auto destination = Destination::front(*front);
            if (!destination) continue;
            destination->resolveFocus(*accessibility);
            double fetchedAtNs = 0;
            auto connection = QObject::connect(&clipboard, &Clipboard::offeredTextFetched, [&] {
                if (fetchedAtNs == 0 && keys.sentAtNs != 0) fetchedAtNs = nanosecondsNow();
            });
            keys.sentAtNs = 0;
            const size_t changesBefore = target.texts().size();
            std::optional<Paster::Result> result;
            const std::string word = "round" + std::to_string(round);
            Paster::deliver(word, *destination, true, settings,
                            {clipboard, keys, *front, *accessibility, {}, std::nullopt},
                            [&](Paster::Result r) { result = r; });
            static_cast<void>(QTest::qWaitFor([&] { return result.has_value(); }, 5000));
            QObject::disconnect(connection);
            static_cast<void>(target.waitForText(QString::fromStdString(word), 2000));
            if (result != Paster::Result::pasted || keys.sentAtNs == 0) continue;
            for (size_t i = changesBefore; i < target.texts().size(); ++i) {
                if (target.texts()[i].text.contains(QString::fromStdString(word))) {
                    toText.push_back((static_cast<double>(target.texts()[i].monotonicNs) - keys.sentAtNs) /
                                     1e6);
                    break;
                }
            }
            if (fetchedAtNs != 0) toFetch.push_back((fetchedAtNs - keys.sentAtNs) / 1e6);
        }
    }
    state.counters["pastes"] = static_cast<double>(toText.size());
    state.counters["fetch_p50_ms"] = percentile(toFetch, 0.5);
    state.counters["fetch_p90_ms"] = percentile(toFetch, 0.9);
    state.counters["text_p50_ms"] = percentile(toText, 0.5);
    state.counters["text_p90_ms"] = percentile(toText, 0.9);
}
BENCHMARK(BM_Paste)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ContextReading(benchmark::State& state) {
    test::ensureDesktopApplication();
    auto accessibility = std::shared_ptr<Accessibility>(makeAtspiAccessibility());
    auto front = makeX11FrontWindow();
    test::PasteTargetProcess target;
    auto destination = Destination::front(*front);
    std::vector<double> readings;
    size_t words = 0;
    for (auto _ : state) {
        for (int round = 0; round < kRounds && destination; ++round) {
            const auto start = std::chrono::steady_clock::now();
            Destination resolved = *destination;
            resolved.resolveFocus(*accessibility);
            const auto reading = ContextCollector::read(resolved, {true, true, false}, accessibility);
            readings.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            words = reading.screenWords.size();
        }
    }
    state.counters["screen_words"] = static_cast<double>(words);
    state.counters["reading_p50_ms"] = percentile(readings, 0.5);
    state.counters["reading_p90_ms"] = percentile(readings, 0.9);
}
BENCHMARK(BM_ContextReading)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kessa

int main(int argc, char** argv) {
    kessa::bench::runOnPrivateSession(argc, argv);
}

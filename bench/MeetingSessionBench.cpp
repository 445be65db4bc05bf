// A simulated long meeting through a real meeting store in a temporary folder: a frame every 2 s
// with 40 lines that change, scroll and grow, window losses, and utterances on both channels with
// echoes. Reports the time taken, how much faster than real time that is, and the peak memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "KessaCore/Meetings/Timeline/ChangeGate.h"
#include "KessaCore/Meetings/Timeline/MeetingSession.h"
#include "KessaCore/Meetings/Timeline/UtteranceCutter.h"

namespace kessa {
namespace {

namespace fs = std::filesystem;

class ScratchFolder {
  public:
    ScratchFolder() {
        std::string pattern = (fs::temp_directory_path() / "kessa-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder");
        path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

double peakMemoryMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

std::uintmax_t folderBytes(const fs::path& folder) {
    std::uintmax_t total = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) total += entry.file_size();
    return total;
}

// The visible lines of a document window that scrolls, gets edited and has a line being typed.
class Scene {
  public:
    static constexpr int kLines = 40;

    explicit Scene(unsigned seed) : random_(seed) {
        for (int i = 0; i < kLines; ++i) texts_.push_back(sentence());
    }

    // Advances one frame; returns the rows whose text or place changed.
    std::vector<int> step(int frame) {
        std::vector<int> changed;
        if (frame % 10 == 0) {  // scroll by one line: every line moves
            texts_.erase(texts_.begin());
            texts_.push_back(sentence());
            for (int i = 0; i < kLines; ++i) changed.push_back(i);
            return changed;
        }
        std::uniform_int_distribution<int> row(0, kLines - 2);
        for (int n = 0; n < 3; ++n) {
            int r = row(random_);
            texts_[r] = sentence();
            changed.push_back(r);
        }
        std::string& typing = texts_.back();  // grows a word at a time, then starts over
        typing = typing.size() > 80 ? "Typing " + word() : typing + " " + word();
        changed.push_back(kLines - 1);
        return changed;
    }

    std::vector<ReadLine> lines() const {
        std::vector<ReadLine> read;
        for (int i = 0; i < kLines; ++i) read.push_back({texts_[i], box(i), 0.95f});
        return read;
    }

    static LineBox box(int row) { return {0.05, 0.05 + row * 0.022, 0.6, 0.018}; }

    std::string sentence() {
        std::string text = "Item " + std::to_string(counter_++) + ":";
        for (int i = 0; i < 6; ++i) text += " " + word();
        return text;
    }

    std::string word() {
        static const std::vector<std::string> words{"budget",  "roadmap",  "customer", "release",  "review",
                                                    "design",  "launch",   "metrics",  "hiring",   "quarter",
                                                    "support", "pricing",  "feedback", "timeline", "risk",
                                                    "owner",   "deadline", "scope"};
        return words[std::uniform_int_distribution<size_t>(0, words.size() - 1)(random_)];
    }

  private:
    std::mt19937 random_;
    std::vector<std::string> texts_;
    std::int64_t counter_ = 0;
};

void BM_MeetingSessionLongMeeting(benchmark::State& state) {
    const std::int64_t hours = state.range(0);
    const bool readEveryFrame = state.range(1) != 0;  // the worst case: no frame is declined
    const std::int64_t endMs = hours * 3600 * 1000;
    const TileGrid grid{1920, 1080, 40};
    std::int64_t frames = 0, readings = 0, pictures = 0, utterances = 0, refused = 0, removed = 0;
    std::uintmax_t storedBytes = 0;

    for (auto _ : state) {
        ScratchFolder folder;
        MeetingStore store(KessaHome(folder.path()), false, true);
        MeetingSession session(store, "us.zoom.xos", "Weekly planning", std::chrono::system_clock::now(),
                               10000);
        Scene scene(7);
        std::string lastOthers;
        for (std::int64_t t = 0, frame = 0; t < endMs; t += 2000, ++frame) {
            // A 10-second window loss every 15 minutes.
            if (t % 900000 == 600000) {
                session.windowGone(GapReason::minimized, t);
                t += 10000;
            }
            std::vector<int> rows = scene.step(static_cast<int>(frame));
            TileSet changed;
            for (int row : rows) changed.merge(grid.tiles(Scene::box(row)));
            ++frames;
            if (session.frame(readEveryFrame ? std::nullopt : std::optional<TileSet>(changed), t)) {
                ++readings;
                if (session.reading(scene.lines(), grid, t).picture) ++pictures;
            }

            // Both channels talk in turns; the microphone hears some of the call.
            if (frame % 2 == 0) {
                if (frame % 18 == 0) {  // the echo is transcribed before the call's own line
                    std::string upcoming = scene.sentence();
                    session.speech(MeetingChannel::you, std::nullopt, t - 1700, t + 100, upcoming);
                    ++utterances;
                    lastOthers = upcoming;
                } else {
                    lastOthers = scene.sentence();
                }
                auto said =
                    session.speech(MeetingChannel::others, std::nullopt, t - 1800, t + 200, lastOthers);
                removed += static_cast<std::int64_t>(said.removed.size());
                ++utterances;
            } else if (frame % 10 == 1) {
                if (!session.speech(MeetingChannel::you, std::nullopt, t - 3500, t - 1500, lastOthers).row)
                    ++refused;
                ++utterances;
            } else {
                session.speech(MeetingChannel::you, std::nullopt, t - 1800, t + 200, scene.sentence());
                ++utterances;
            }
        }
        session.finish(endMs);
        storedBytes = folderBytes(folder.path());
    }

    state.counters["frames"] = static_cast<double>(frames);
    state.counters["readings"] = static_cast<double>(readings);
    state.counters["pictures"] = static_cast<double>(pictures);
    state.counters["utterances"] = static_cast<double>(utterances);
    state.counters["echoes_refused"] = static_cast<double>(refused);
    state.counters["echoes_removed"] = static_cast<double>(removed);
    state.counters["store_MiB"] = static_cast<double>(storedBytes) / (1024.0 * 1024.0);
    state.counters["peak_rss_MiB"] = peakMemoryMiB();
    state.counters["meeting_s"] = static_cast<double>(endMs) / 1000.0;
}
BENCHMARK(BM_MeetingSessionLongMeeting)
    ->ArgNames({"hours", "every_frame"})
    ->Args({3, 0})
    ->Args({3, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// The window capture's tile comparison of one 1920 by 1080 frame with a few changed tiles.
void BM_ChangedTiles(benchmark::State& state) {
    const TileGrid grid{1920, 1080, 40};
    const size_t bytesPerRow = 1920 * 4;
    std::vector<std::uint8_t> previous(bytesPerRow * 1080, 30), current = previous;
    for (int y = 100; y < 140; ++y) current[y * bytesPerRow + 400] = 31;
    for (auto _ : state) benchmark::DoNotOptimize(grid.changedTiles(current, previous, bytesPerRow));
}
BENCHMARK(BM_ChangedTiles)->Unit(benchmark::kMicrosecond);

// One minute of one channel through the utterance cutter, in 10 ms buffers.
void BM_UtteranceCutterMinute(benchmark::State& state) {
    std::vector<float> minute(60 * UtteranceCutter::rate);
    std::mt19937 random(3);
    std::normal_distribution<float> noise(0, 0.002f);
    for (size_t i = 0; i < minute.size(); ++i)
        minute[i] = noise(random) + ((i / 48000) % 2 ? 0.1f * std::sin(static_cast<float>(i) * 0.05f) : 0);
    for (auto _ : state) {
        UtteranceCutter cutter;
        size_t count = 0;
        for (size_t at = 0; at < minute.size(); at += 160)
            count += cutter.append(std::span(minute.data() + at, 160)).size();
        benchmark::DoNotOptimize(count);
    }
}
BENCHMARK(BM_UtteranceCutterMinute)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kessa

BENCHMARK_MAIN();

// A simulated three-hour meeting written through the meeting store (about 2,000 speech rows,
// 5,400 frames and 50,000 line spans), then searches of a common and a rare word and a timeline
// read through a read-only store, as a meeting window does.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>

#include "KessaCore/Meetings/Store/MeetingStore.h"

namespace kessa {
namespace {

constexpr std::int64_t kFrames = 5400;  // one every 2 s for 3 hours
constexpr std::int64_t kFrameEveryMs = 2000;
constexpr std::int64_t kSpans = 50000;
constexpr std::int64_t kSpeech = 2000;
constexpr const char* kCommonWord = "roadmap";
constexpr const char* kRareWord = "zephyrine";

// A fresh data folder, removed with everything in it at the end.
class DataFolder {
  public:
    DataFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kessa-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~DataFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    DataFolder(const DataFolder&) = delete;
    DataFolder& operator=(const DataFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

struct WrittenMeeting {
    std::unique_ptr<DataFolder> temp = std::make_unique<DataFolder>();
    std::unique_ptr<MeetingStore> store;
    std::string id;
    std::int64_t rows = 0;
};

// A sentence of `words` random words; about one in four holds the common word, one in 997 the rare one.
class Sentences {
  public:
    std::string next(int words) {
        std::string text;
        for (int i = 0; i < words; ++i) {
            if (!text.empty()) text += ' ';
            text += "w" + std::to_string(pick(generator_));
        }
        if (common(generator_) == 0) text += std::string(" ") + kCommonWord;
        if (++count_ % 997 == 0) text += std::string(" ") + kRareWord;
        return text;
    }

  private:
    std::mt19937 generator_{20240501};
    std::uniform_int_distribution<int> pick{0, 3999};
    std::uniform_int_distribution<int> common{0, 3};
    std::int64_t count_ = 0;
};

WrittenMeeting writeMeeting() {
    WrittenMeeting written;
    written.store = std::make_unique<MeetingStore>(KessaHome(written.temp->path()), false, true);
    MeetingStore& store = *written.store;
    written.id = store.createMeeting("us.zoom.xos", "Simulated meeting", std::chrono::system_clock::now());
    Sentences sentences;
    SpanTable spans;
    std::vector<std::int64_t> open;
    std::int64_t nextSpan = 0, speechWritten = 0, spansWritten = 0;
    for (std::int64_t f = 0; f < kFrames; ++f) {
        const std::int64_t at = f * kFrameEveryMs;
        const std::int64_t frame = store.openFrame(at, 1920, 1080, written.id);
        std::vector<LineEvent> events;
        for (std::int64_t span : open) events.push_back(LineEvent::ended(span, at));
        open.clear();
        const std::int64_t opening = (f + 1) * kSpans / kFrames - f * kSpans / kFrames;
        for (std::int64_t i = 0; i < opening; ++i) {
            const std::string line = sentences.next(6);
            events.push_back(LineEvent::opened(nextSpan, line, line, at, LineBox{0.05, 0.08 * i, 0.6, 0.04}));
            open.push_back(nextSpan++);
        }
        store.apply(events, frame, written.id, spans);
        spansWritten += opening;
        while (speechWritten < (f + 1) * kSpeech / kFrames) {
            store.addSpeech(speechWritten % 2 ? MeetingChannel::others : MeetingChannel::you, std::nullopt,
                            at, at + 4000, sentences.next(14), written.id);
            ++speechWritten;
        }
        std::vector<std::int64_t> rows;
        for (std::int64_t span : open) rows.push_back(spans.at(span));
        store.extend(rows, frame, at + kFrameEveryMs - 1);
    }
    store.setState(MeetingState::processing, written.id, kFrames * kFrameEveryMs);
    written.rows = kFrames + spansWritten + speechWritten;
    return written;
}

// Written once and shared by the read benchmarks.
WrittenMeeting& sharedMeeting() {
    static WrittenMeeting meeting = writeMeeting();
    return meeting;
}

MeetingStore& reader() {
    static MeetingStore store(KessaHome(sharedMeeting().temp->path()), true, true);
    return store;
}

void BM_WriteThreeHourMeeting(benchmark::State& state) {
    std::int64_t rows = 0;
    for (auto _ : state) {
        WrittenMeeting written = writeMeeting();
        rows += written.rows;
        state.PauseTiming();
        written = {};  // removing the folder is not part of the write
        state.ResumeTiming();
    }
    state.counters["rows"] =
        benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kAvgIterations);
    state.counters["rows_per_second"] =
        benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WriteThreeHourMeeting)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void search(benchmark::State& state, const char* word) {
    const std::string& id = sharedMeeting().id;
    size_t hits = 0;
    for (auto _ : state) {
        const auto found = reader().search(word, id, 500);  // the meeting window's limit
        hits = found.size();
        benchmark::DoNotOptimize(found.data());
    }
    state.counters["hits"] = static_cast<double>(hits);
}

void BM_SearchCommonWord(benchmark::State& state) {
    search(state, kCommonWord);
}
BENCHMARK(BM_SearchCommonWord)->Unit(benchmark::kMillisecond);

void BM_SearchRareWord(benchmark::State& state) {
    search(state, kRareWord);
}
BENCHMARK(BM_SearchRareWord)->Unit(benchmark::kMillisecond);

void BM_Timeline(benchmark::State& state) {
    const std::string& id = sharedMeeting().id;
    size_t rows = 0;
    for (auto _ : state) {
        const MeetingTimeline timeline = reader().timeline(id);
        rows = timeline.frames.size() + timeline.speech.size() + timeline.gaps.size();
        benchmark::DoNotOptimize(timeline.durationMs);
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_Timeline)->Unit(benchmark::kMillisecond);

void BM_SeenLinesAtAMoment(benchmark::State& state) {
    const std::string& id = sharedMeeting().id;
    std::int64_t at = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(reader().seenLines(at, id));
        at = (at + 7 * kFrameEveryMs + 333) % (kFrames * kFrameEveryMs);
    }
}
BENCHMARK(BM_SeenLinesAtAMoment)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kessa

BENCHMARK_MAIN();

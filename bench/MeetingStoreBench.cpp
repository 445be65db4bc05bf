// A simulated three-hour meeting written through the meeting store (2,400 speech rows, 5,400 frames,
// 50,000 line spans of 28,000 screen lines, English-like text where "the" is on thousands of lines),
// then what a meeting window reads through its read-only store: searches of common and rare words and
// short prefixes, the lines at the playhead early, midway and late, and the timeline. Searches report
// the median of five runs.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <memory>
#include <random>
#include <stdexcept>

#include "KessaCore/Meetings/Store/MeetingStore.h"
#include "ThreeHourMeeting.h"

namespace kessa {
namespace {

using namespace bench;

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

void search(benchmark::State& state, const std::string& query) {
    const std::string& id = sharedMeeting().id;
    size_t said = 0, seen = 0;
    for (auto _ : state) {
        const auto found = reader().search(query, id, 500);  // the meeting window's limit
        said = size_t(std::count_if(found.begin(), found.end(),
                                    [](const SearchHit& hit) { return hit.kind == SearchHit::Kind::said; }));
        seen = found.size() - said;
        benchmark::DoNotOptimize(found.data());
    }
    state.counters["said"] = static_cast<double>(said);
    state.counters["seen"] = static_cast<double>(seen);
}

#define KESSA_SEARCH_BENCHMARK(name, query) \
    void name(benchmark::State& state) {    \
        search(state, query);               \
    }                                       \
    BENCHMARK(name)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)

KESSA_SEARCH_BENCHMARK(BM_SearchCommonWord, kCommonWord);
KESSA_SEARCH_BENCHMARK(BM_SearchRareWord, kRareWord);
KESSA_SEARCH_BENCHMARK(BM_SearchShortPrefix, "ro");
KESSA_SEARCH_BENCHMARK(BM_SearchThe, "the");
KESSA_SEARCH_BENCHMARK(BM_SearchTh, "th");
KESSA_SEARCH_BENCHMARK(BM_SearchS, "s");
KESSA_SEARCH_BENCHMARK(BM_SearchTwoWords, "the roadmap");
KESSA_SEARCH_BENCHMARK(BM_SearchNoHit, "qx");

// A 10 kB paste of one short word repeated.
std::string repeatedPaste() {
    std::string text;
    while (text.size() < 10000) text += "th ";
    return text;
}
KESSA_SEARCH_BENCHMARK(BM_SearchLongPaste, repeatedPaste());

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

// The lines at the playhead, which a meeting window reads on every move: the argument is the minute of
// the meeting, and each iteration steps a few seconds on from there.
void BM_SeenLinesAtMinute(benchmark::State& state) {
    const std::string& id = sharedMeeting().id;
    const std::int64_t from = state.range(0) * 60000;
    std::int64_t step = 0;
    size_t lines = 0;
    for (auto _ : state) {
        const auto seen = reader().seenLines(from + (step++ % 20) * 1500, id);
        lines = seen.size();
        benchmark::DoNotOptimize(seen.data());
    }
    state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_SeenLinesAtMinute)->Arg(0)->Arg(90)->Arg(179)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kessa

BENCHMARK_MAIN();

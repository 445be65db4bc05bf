// The simulated three-hour meeting of the meeting benchmarks, written through the meeting store:
// 2,400 speech rows, 5,400 frames, 50,000 line spans of 28,000 screen lines, English-like text where
// "the" is on thousands of lines and "roadmap" on about one in four.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <memory>
#include <random>
#include <stdexcept>

#include "KessaCore/Meetings/Store/MeetingStore.h"

namespace kessa::bench {

constexpr std::int64_t kFrames = 5400;  // one every 2 s for 3 hours
constexpr std::int64_t kFrameEveryMs = 2000;
constexpr std::int64_t kSpans = 50000;
constexpr std::int64_t kLines = 28000;
constexpr std::int64_t kSpeech = 2400;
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

// Sentences of English function words (ranked, the first the most common) mixed with 4,000 rarer words;
// about one in four holds the common word, one in 997 the rare one.
class Sentences {
  public:
    std::string next(int words) {
        std::string text;
        for (int i = 0; i < words; ++i) {
            if (!text.empty()) text += ' ';
            if (function_(generator_) < 45) {
                text += kFunctionWords[ranked_(generator_)];
            } else {
                text += "w" + std::to_string(pick_(generator_));
            }
        }
        if (common_(generator_) == 0) text += std::string(" ") + kCommonWord;
        if (++count_ % 997 == 0) text += std::string(" ") + kRareWord;
        return text;
    }
    std::mt19937& generator() { return generator_; }

  private:
    static constexpr const char* kFunctionWords[] = {
        "the",   "to",  "and",  "of",    "a",     "in",   "is",   "that",  "it's", "for",
        "on",    "we",  "this", "with",  "you",   "be",   "are",  "have",  "so",   "not",
        "at",    "but", "our",  "they",  "can",   "will", "what", "all",   "just", "do",
        "there", "one", "from", "about", "think", "if",   "like", "let's", "then", "team"};
    static std::vector<double> zipf() {
        std::vector<double> weights;
        for (size_t rank = 1; rank <= std::size(kFunctionWords); ++rank)
            weights.push_back(1.0 / double(rank));
        return weights;
    }
    std::mt19937 generator_{20240501};
    std::uniform_int_distribution<int> pick_{0, 3999};
    std::uniform_int_distribution<int> function_{0, 99};
    std::discrete_distribution<size_t> ranked_{[] {
        const auto weights = zipf();
        return std::discrete_distribution<size_t>(weights.begin(), weights.end());
    }()};
    std::uniform_int_distribution<int> common_{0, 3};
    std::int64_t count_ = 0;
};

// Each frame opens about nine spans; a span stays for a third of a frame's chance to end at each frame,
// so some 28 lines are on screen; 44 % of spans show a line again; two lines stay the whole meeting.
inline WrittenMeeting writeMeeting() {
    WrittenMeeting written;
    written.store = std::make_unique<MeetingStore>(KessaHome(written.temp->path()), false, true);
    MeetingStore& store = *written.store;
    written.id = store.createMeeting("us.zoom.xos", "Simulated meeting", std::chrono::system_clock::now());
    Sentences sentences;
    std::mt19937& random = sentences.generator();
    std::uniform_int_distribution<int> percent(0, 99);
    SpanTable spans;
    std::vector<std::int64_t> open;
    std::vector<std::string> shown;
    std::int64_t nextSpan = 0, speechWritten = 0, spansWritten = 0;
    for (std::int64_t f = 0; f < kFrames; ++f) {
        const std::int64_t at = f * kFrameEveryMs;
        const std::int64_t frame = store.openFrame(at, 1920, 1080, written.id);
        std::vector<LineEvent> events;
        std::vector<std::int64_t> staying;
        for (std::int64_t span : open) {
            if (span >= 2 && percent(random) < 33)
                events.push_back(LineEvent::ended(span, at));
            else
                staying.push_back(span);
        }
        open = std::move(staying);
        const std::int64_t opening =
            f == 0 ? 2 : (f + 1) * (kSpans - 2) / kFrames - f * (kSpans - 2) / kFrames;
        for (std::int64_t i = 0; i < opening; ++i) {
            const std::int64_t newLines = std::int64_t(shown.size());
            const bool again = newLines > 0 && (newLines >= kLines || percent(random) < 44);
            if (!again)
                shown.push_back(f == 0 ? "Simulated meeting " + std::to_string(i) : sentences.next(6));
            const std::string& line =
                again ? shown[std::uniform_int_distribution<size_t>(0, shown.size() - 1)(random)]
                      : shown.back();
            events.push_back(
                LineEvent::opened(nextSpan, line, line, at, LineBox{0.05, 0.03 * double(i % 30), 0.6, 0.02}));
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

}  // namespace kessa::bench

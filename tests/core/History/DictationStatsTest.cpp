#include <gtest/gtest.h>

#include "KessaCore/History/DictationStats.h"

namespace kessa {
namespace {
using namespace std::chrono;
using Kind = Outcome::Kind;

std::string wordsText(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += (i ? " w" : "w");
    return text;
}

RecordingMeta record(Kind kind, int words, std::int64_t durationMs, std::optional<std::string> bundleID = {},
                     std::optional<std::string> appName = {}, RecordingMeta::Date date = {}) {
    RecordingMeta meta;
    meta.outcome = {kind};
    meta.finalText = wordsText(words);
    meta.rawText = wordsText(1000);  // never counted
    meta.duration = durationMs;
    meta.bundleID = std::move(bundleID);
    meta.appName = std::move(appName);
    meta.date = date;
    return meta;
}

TEST(DictationStats, OneHundredWordsInHalfAMinute) {
    EXPECT_EQ(DictationStats::compute({record(Kind::plain, 100, 30'000, "org.gnome.TextEditor")}),
              (DictationStats{100, 200, 1, 2}));
    EXPECT_EQ(DictationStats::compute({record(Kind::rewritten, 100, 30'000, {}, "Text Editor")}),
              (DictationStats{100, 200, 1, 2}));
}

TEST(DictationStats, CountsOnlyRecordsThatProducedText) {
    EXPECT_EQ(DictationStats::compute({}), DictationStats{});
    const std::vector<RecordingMeta> nothing = {record(Kind::cancelled, 5, 1000, "a"),
                                                record(Kind::failed, 5, 1000, "b"),
                                                record(Kind::noVoice, 5, 1000, "c")};
    EXPECT_EQ(DictationStats::compute(nothing), DictationStats{});
    auto withFallback = nothing;
    withFallback.push_back(record(Kind::fallback, 100, 30'000, "d"));
    EXPECT_EQ(DictationStats::compute(withFallback), (DictationStats{100, 200, 1, 2}));
}

TEST(DictationStats, EdgesOfTheFigures) {
    // No audio time: no speed; 10 ÷ 40 = 0.25 minutes rounds to 0.
    EXPECT_EQ(DictationStats::compute({record(Kind::plain, 10, 0)}), (DictationStats{10, 0, 0, 0}));
    // Long audio for few words saves nothing rather than a negative amount.
    EXPECT_EQ(DictationStats::compute({record(Kind::plain, 5, 600'000)}), (DictationStats{5, 1, 0, 0}));
    // 30 words in 0.2 min save 0.75 − 0.2 = 0.55, rounded to 1; 5 words in 2 min are 2.5 wpm, rounded to 3.
    EXPECT_EQ(DictationStats::compute({record(Kind::plain, 30, 12'000)}).minutesSaved, 1);
    EXPECT_EQ(DictationStats::compute({record(Kind::plain, 5, 120'000)}).averageSpeed, 3);
    // Words are cut at any white space, line breaks and tabs included.
    RecordingMeta mixed = record(Kind::plain, 0, 60'000);
    mixed.finalText = " one\ttwo\n\nthree\r\nfour\u2028five  ";
    EXPECT_EQ(DictationStats::compute({mixed}).words, 5);
}

TEST(DictationStats, ApplicationsAreDistinctTexts) {
    const std::vector<RecordingMeta> records = {
        record(Kind::plain, 1, 1000, "org.gnome.TextEditor", "Text Editor"),
        record(Kind::plain, 1, 1000, {}, "Text Editor"),  // the same application without its identifier
        record(Kind::plain, 1, 1000, "org.gnome.TextEditor"),
        record(Kind::plain, 1, 1000, "org.gnome.texteditor"),
        record(Kind::plain, 1, 1000),
    };
    EXPECT_EQ(DictationStats::compute(records).appsUsed, 3);
}

TEST(DictationStats, SinceCountsRecordsFromThatMomentOn) {
    const auto start = sys_days(year(2025) / 3 / 1) + hours(9);
    const std::vector<RecordingMeta> records = {record(Kind::plain, 100, 30'000, "a", {}, start),
                                                record(Kind::plain, 7, 30'000, "b", {}, start - seconds(1))};
    EXPECT_EQ(DictationStats::compute(records, start), (DictationStats{100, 200, 1, 2}));
    EXPECT_EQ(DictationStats::compute(records).words, 107);
    EXPECT_EQ(DictationStats::compute(records, start + hours(1)), DictationStats{});
}

}  // namespace
}  // namespace kessa

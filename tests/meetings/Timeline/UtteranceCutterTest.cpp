#include <gtest/gtest.h>

#include <cmath>

#include "KessaCore/Meetings/Timeline/UtteranceCutter.h"

namespace kessa {
namespace {

constexpr int kWindow = UtteranceCutter::kWindowSamples;

// Windows of a square wave whose level is exactly the amplitude: every sample is +a or -a.
void addWindows(std::vector<float>& stream, int count, float amplitude) {
    for (int i = 0; i < count * kWindow; ++i) stream.push_back(i % 2 ? amplitude : -amplitude);
}

std::vector<float> loudThenQuiet(int loudWindows, int quietWindows) {
    std::vector<float> stream;
    addWindows(stream, 20, 0.001f);  // a quiet lead-in sets the noise floor
    addWindows(stream, loudWindows, 0.1f);
    addWindows(stream, quietWindows, 0.001f);
    return stream;
}

std::vector<UtteranceCutter::Utterance> cutInChunks(const std::vector<float>& stream, size_t chunk) {
    UtteranceCutter cutter;
    std::vector<UtteranceCutter::Utterance> all;
    for (size_t at = 0; at < stream.size(); at += chunk) {
        size_t n = std::min(chunk, stream.size() - at);
        for (auto& u : cutter.append(std::span(stream.data() + at, n))) all.push_back(std::move(u));
    }
    if (auto last = cutter.flush()) all.push_back(std::move(*last));
    return all;
}

TEST(UtteranceCutter, SameUtterancesHoweverTheStreamIsChunked) {
    std::vector<float> stream = loudThenQuiet(14, 9);
    addWindows(stream, 5, 0.1f);
    addWindows(stream, 12, 0.001f);
    addWindows(stream, 4, 0.1f);  // left open, given by the flush
    std::vector<float> tail(777, 0.1f);
    stream.insert(stream.end(), tail.begin(), tail.end());  // a partial window, never examined

    auto whole = cutInChunks(stream, stream.size());
    ASSERT_EQ(whole.size(), 3u);
    EXPECT_EQ(whole[0].start, 20 * kWindow);
    for (size_t chunk : {1u, 1000u, 1599u, 1600u, 4321u})
        EXPECT_EQ(cutInChunks(stream, chunk), whole) << chunk;
}

TEST(UtteranceCutter, ShortSoundsAndQuietCuts) {
    struct Case {
        int loud;
        size_t expectedSamples;  // 0: no utterance
    };
    // Three loud windows grow with quiet ones to one second; two are too few to report.
    for (const Case& c : {Case{3, 16000}, Case{2, 0}, Case{12, 12 * kWindow + 7 * kWindow}}) {
        UtteranceCutter cutter;
        std::vector<float> stream = loudThenQuiet(c.loud, 10);
        auto utterances = cutter.append(stream);
        if (c.expectedSamples == 0) {
            EXPECT_TRUE(utterances.empty()) << c.loud;
        } else {
            ASSERT_EQ(utterances.size(), 1u) << c.loud;
            EXPECT_EQ(utterances[0].start, 20 * kWindow);
            EXPECT_EQ(utterances[0].samples.size(), c.expectedSamples) << c.loud;
        }
        EXPECT_EQ(cutter.flush(), std::nullopt);
    }
}

TEST(UtteranceCutter, LongSpeechIsCutAtTwentySeconds) {
    UtteranceCutter cutter;
    std::vector<float> stream = loudThenQuiet(450, 10);
    auto utterances = cutter.append(stream);
    ASSERT_EQ(utterances.size(), 3u);
    EXPECT_EQ(utterances[0].samples.size(), 320000u);
    EXPECT_EQ(utterances[1].samples.size(), 320000u);
    EXPECT_EQ(utterances[2].samples.size(), 91200u);
    EXPECT_EQ(utterances[1].start, utterances[0].start + 320000);
    EXPECT_EQ(utterances[2].start, utterances[1].start + 320000);
}

TEST(UtteranceCutter, FlushGivesShortUtterancesOnce) {
    UtteranceCutter cutter;
    std::vector<float> stream;
    addWindows(stream, 3, 0.1f);
    EXPECT_TRUE(cutter.append(stream).empty());
    auto flushed = cutter.flush();
    ASSERT_TRUE(flushed);
    EXPECT_EQ(flushed->samples.size(), 4800u);
    EXPECT_EQ(flushed->start, 0);
    EXPECT_EQ(cutter.flush(), std::nullopt);

    // Two loud windows are closed by the flush and dropped; counting goes on after it.
    stream.clear();
    addWindows(stream, 2, 0.1f);
    cutter.append(stream);
    EXPECT_EQ(cutter.flush(), std::nullopt);
    stream.clear();
    addWindows(stream, 3, 0.1f);
    cutter.append(stream);
    EXPECT_EQ(cutter.flush()->start, 5 * kWindow);
}

TEST(UtteranceCutter, ThresholdFollowsTheNoiseFloor) {
    UtteranceCutter silent;
    silent.append(std::vector<float>(100 * kWindow, 0.0f));
    EXPECT_EQ(silent.threshold(), UtteranceCutter::kMinimumThreshold);
    EXPECT_EQ(silent.flush(), std::nullopt);

    // A floor of 0.01 gives 0.03, lowered to 0.02: windows at 0.019 stay quiet, at 0.05 are loud.
    UtteranceCutter noisy;
    std::vector<float> stream;
    addWindows(stream, 40, 0.01f);
    addWindows(stream, 5, 0.019f);
    EXPECT_TRUE(noisy.append(stream).empty());
    EXPECT_EQ(noisy.threshold(), UtteranceCutter::kMaximumThreshold);
    EXPECT_EQ(noisy.flush(), std::nullopt);
    stream.clear();
    addWindows(stream, 5, 0.05f);
    noisy.append(stream);
    EXPECT_TRUE(noisy.flush());
}

TEST(UtteranceCutter, LevelEqualToTheThresholdIsQuiet) {
    // Powers of two keep every level exact: a floor of 2^-9 gives a threshold of exactly 3 * 2^-9.
    const float floor = std::ldexp(1.0f, -9);
    UtteranceCutter cutter;
    std::vector<float> stream;
    addWindows(stream, 40, floor);
    addWindows(stream, 10, 3 * floor);
    cutter.append(stream);
    EXPECT_EQ(cutter.threshold(), 3 * floor);
    EXPECT_EQ(cutter.flush(), std::nullopt);

    stream.clear();
    addWindows(stream, 3, 4 * floor);
    cutter.append(stream);
    EXPECT_TRUE(cutter.flush());
}

}  // namespace
}  // namespace kessa

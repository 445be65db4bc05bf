#include "KessaCore/Audio/LevelHistory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

#include "KessaCore/Audio/LevelMeter.h"

namespace kessa {
namespace {

TEST(LevelHistory, LevelsOfSampleBuffers) {
    struct Case {
        const char* name;
        std::vector<float> samples;
        long window;
        std::vector<float> expected;
    };
    std::vector<float> square(1000);
    for (std::size_t i = 0; i < square.size(); ++i) square[i] = i % 2 ? 1.0f : -1.0f;
    const std::vector<float> quiet(400, 0.01f);      // RMS 0.01 is -40 dB
    const std::vector<float> whisper(400, 0.001f);   // -60 dB, under the silence floor
    std::vector<float> halves(800, 0.0f);
    std::fill(halves.begin() + 400, halves.end(), 1.0f);
    const std::vector<Case> cases{
        {"empty buffer", {}, 400, {}},
        {"window of zero", std::vector<float>(100, 0.5f), 0, {}},
        {"negative window", std::vector<float>(100, 0.5f), -3, {}},
        {"2.5 slices round up to 3", std::vector<float>(1000, 0.0f), 400, {0, 0, 0}},
        {"short buffer is one slice", std::vector<float>(100, 0.0f), 400, {0}},
        {"full-scale square wave", square, 400, {1, 1, 1}},
        {"-40 dB", quiet, 400, {0.25f}},
        {"below the floor", whisper, 400, {0}},
        {"slices keep their order", halves, 400, {0, 1}},
    };
    for (const Case& c : cases) {
        const std::vector<float> levels = LevelHistory::levels(c.samples, c.window);
        ASSERT_EQ(levels.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < levels.size(); ++i) EXPECT_NEAR(levels[i], c.expected[i], 1e-5) << c.name;
    }
}

TEST(LevelHistory, HearKeepsTheNewestEightClamped) {
    LevelHistory history(4);
    std::vector<float> twelve;
    for (int i = 0; i < 12; ++i) twelve.push_back(0.05f * static_cast<float>(i));
    history.hear(twelve);

    // Only 0.20 … 0.55 remain: the next eight steps take exactly those targets, so a copy fed them
    // directly ends in the same state.
    LevelHistory expected(4);
    expected.hear(std::vector<float>(twelve.begin() + 4, twelve.end()));
    EXPECT_EQ(history, expected);

    LevelHistory clamped(1), reference(1);
    clamped.hear(std::vector<float>{1.7f, -0.2f, std::numeric_limits<float>::quiet_NaN()});
    reference.hear(std::vector<float>{1.0f, 0.0f, 0.0f});
    EXPECT_EQ(clamped, reference);
    clamped.advance(1);
    EXPECT_FLOAT_EQ(clamped.levels().back(), 1.0f);  // a first loud step is its own peak
}

TEST(LevelHistory, AdvanceIsBoundedAndShiftsNewestToTheEnd) {
    LevelHistory fresh(160);
    LevelHistory untouched = fresh;
    fresh.advance(0);
    fresh.advance(-5);
    EXPECT_EQ(fresh, untouched);

    // With a short history the bound is length + 8 steps: a thousand steps in one call equal ten.
    auto ramp = [] {
        LevelHistory h(2);
        h.hear(std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f});
        return h;
    };
    LevelHistory many = ramp(), ten = ramp(), eleven = ramp();
    many.advance(1000);
    ten.advance(10);
    eleven.advance(10);
    eleven.advance(1);
    EXPECT_EQ(many, ten);
    EXPECT_NE(many, eleven);

    LevelHistory long1 = LevelHistory(160), long2 = LevelHistory(160);
    long1.hear(std::vector<float>{0.9f});
    long2.hear(std::vector<float>{0.9f});
    long1.advance(1000);
    long2.advance(168);
    EXPECT_EQ(long1, long2);

    LevelHistory oneStep(3);
    oneStep.hear(std::vector<float>{0.8f});
    oneStep.advance(1);
    EXPECT_EQ(oneStep.levels(), (std::vector<float>{0, 0, 1}));
}

TEST(LevelHistory, SmoothingAndPeakFloor) {
    struct Case {
        float target;
        float expectedNewest;
    };
    for (const Case& c : std::vector<Case>{{1.0f, 1.0f}, {0.1f, 0.1f / 0.35f}, {0.7f, 1.0f}, {0.0f, 0.0f}}) {
        LevelHistory history(160);
        history.hear(std::vector<float>{c.target});
        history.advance(100);
        EXPECT_NEAR(history.levels().back(), c.expectedNewest, 1e-3) << "target " << c.target;
    }

    // The first step rises 55 % of the way; a fall afterwards moves 30 % of the way down.
    LevelHistory rise(2);
    rise.hear(std::vector<float>{0.2f, 0.0f});
    rise.advance(1);
    EXPECT_NEAR(rise.levels().back(), 0.2f * 0.55f / 0.35f, 1e-6);
    rise.advance(1);
    EXPECT_NEAR(rise.levels().back(), 0.11f * 0.7f / (0.35f), 1e-6);
}

TEST(LevelHistory, ResetAndMinimumCapacity) {
    EXPECT_EQ(LevelHistory(0).levels().size(), 1u);
    LevelHistory history(5);
    history.hear(std::vector<float>{1, 1, 1});
    history.advance(3);
    history.reset();
    EXPECT_EQ(history, LevelHistory(5));
}

TEST(LevelMeter, AdvancesOneLevelPer25Milliseconds) {
    using namespace std::chrono;
    const LevelMeter::Clock::time_point t0{seconds(100)};
    LevelMeter meter;
    meter.push(std::vector<float>{1.0f, 1.0f, 1.0f});

    LevelMeter::Frame first = meter.frame(t0);
    EXPECT_EQ(first.progress, 0);
    EXPECT_EQ(first.levels.size(), LevelMeter::kCapacity);
    EXPECT_EQ(first.levels.back(), 0) << "the first frame only starts the clock";

    LevelMeter::Frame later = meter.frame(t0 + milliseconds(60));
    EXPECT_NEAR(later.progress, 0.4, 1e-9);
    EXPECT_GT(later.levels.back(), 0);
    EXPECT_GT(later.levels[LevelMeter::kCapacity - 2], 0);
    EXPECT_EQ(later.levels[LevelMeter::kCapacity - 3], 0) << "exactly two steps were taken";

    // A frame drawn earlier than the last one takes no step back and no step forward.
    LevelMeter::Frame earlier = meter.frame(t0 + milliseconds(10));
    EXPECT_EQ(earlier.levels, later.levels);
    EXPECT_NEAR(earlier.progress, 0.4, 1e-9);

    meter.reset();
    LevelMeter::Frame afterReset = meter.frame(t0 + seconds(5));
    EXPECT_EQ(afterReset.progress, 0);
    EXPECT_EQ(afterReset.levels, std::vector<float>(LevelMeter::kCapacity, 0.0f));
}

}  // namespace
}  // namespace kessa

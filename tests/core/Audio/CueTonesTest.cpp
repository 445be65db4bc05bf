#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "KessaCore/Audio/CueTones.h"
#include "KessaCore/Audio/WAV.h"

namespace kessa {
namespace {

using Cue = CueTones::Cue;

float peak(const std::vector<float>& samples, std::size_t from, std::size_t to) {
    float loudest = 0;
    for (std::size_t i = from; i < to; ++i) loudest = std::max(loudest, std::fabs(samples[i]));
    return loudest;
}

TEST(CueTonesTest, EachCueHasItsLength) {
    EXPECT_EQ(CueTones::render(CueTones::notes(Cue::start)).size(), 6615u);
    EXPECT_EQ(CueTones::render(CueTones::notes(Cue::stop)).size(), 7056u);
    EXPECT_EQ(CueTones::render(CueTones::notes(Cue::noVoice)).size(), 6174u);
}

TEST(CueTonesTest, EveryNoteFadesInWithin6MsAndDecaysToEMinus3) {
    // start: 2,646 samples of 660 Hz, then 3,969 of 880 Hz.
    const auto samples = CueTones::render(CueTones::notes(Cue::start));
    for (const std::size_t begin : {std::size_t{0}, std::size_t{2646}}) {
        const std::size_t length = begin == 0 ? 2646 : 3969;
        EXPECT_FLOAT_EQ(samples[begin], 0.0f) << begin;
        const std::size_t attack = 265;  // 6 ms
        EXPECT_LT(peak(samples, begin, begin + 10), 0.1f * peak(samples, begin + attack, begin + 2 * attack));
        // The envelope falls as e^(-3t/d): the window after the attack against the last 100 samples.
        const float head = peak(samples, begin + attack, begin + 2 * attack);
        const float tail = peak(samples, begin + length - 100, begin + length);
        const double expected =
            std::exp(-3.0 * static_cast<double>(length - 100) / static_cast<double>(length)) /
            std::exp(-3.0 * static_cast<double>(attack) / static_cast<double>(length));
        EXPECT_NEAR(tail / head, expected, 0.012) << begin;
    }
    EXPECT_LE(peak(samples, 0, samples.size()), 0.4f);
}

TEST(CueTonesTest, TheEncodedCueKeepsItsRateAndSamples) {
    const auto samples = CueTones::render(CueTones::notes(Cue::noVoice));
    const auto decoded = WAV::decode(WAV::encode(samples, CueTones::kSampleRate));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->sampleRate, 44100);
    ASSERT_EQ(decoded->samples.size(), samples.size());
    EXPECT_NEAR(decoded->samples[1000], samples[1000], 1.0f / 32767);
}

}  // namespace
}  // namespace kessa

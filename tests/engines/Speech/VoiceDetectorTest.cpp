#include <gtest/gtest.h>

#include <cmath>

#include "Kessa/Engines/Speech/ParakeetTranscriber.h"
#include "Kessa/Engines/Speech/VoiceDetector.h"
#include "engines/Speech/SpeechSamples.h"
#include "support/TestSupport.h"

namespace kessa {
namespace {

std::vector<float> hum(double seconds, float level) {
    std::vector<float> samples(static_cast<size_t>(seconds * kSampleRateHz));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] =
            level * static_cast<float>(std::sin(2 * M_PI * 120.0 * static_cast<double>(i) / kSampleRateHz));
    return samples;
}

// Pink-ish noise: white noise through a one-pole low-pass filter.
std::vector<float> pinkNoise(double seconds, float level) {
    auto samples = test::whiteNoise(seconds, level, 11);
    float state = 0;
    for (auto& s : samples) s = state = 0.97f * state + 0.3f * s;
    return samples;
}

TEST(VoiceDetectorTest, SilenceHumAndSteadyNoiseAreNoVoice) {
    const VoiceDetector detector;
    const std::pair<const char*, std::vector<float>> cases[] = {
        {"digital silence", test::silence(3)},
        {"white noise", test::whiteNoise(3, 0.05f)},
        {"loud white noise", test::whiteNoise(3, 0.3f)},
        {"pink noise", pinkNoise(3, 0.1f)},
        {"mains hum", hum(3, 0.2f)},
        {"silence then noise", test::joined({test::silence(1.5), test::whiteNoise(1.5, 0.1f)})},
    };
    for (const auto& [name, samples] : cases) {
        const VoiceActivity activity = detector.analyse(samples);
        EXPECT_LT(activity.highestProbability(), ParakeetTranscriber::kVoiceThreshold) << name;
        EXPECT_FALSE(ParakeetTranscriber::hearsVoice(activity)) << name;
        EXPECT_EQ(activity.chunkProbabilities.size(), 12u) << name << ": 250 ms chunks";
    }
}

TEST(VoiceDetectorTest, SpeechIsVoiceInEveryVoice) {
    const VoiceDetector detector;
    for (const char* voice : {"slt", "kal16", "rms", "awb"}) {
        const VoiceActivity activity =
            detector.analyse(test::speak("Please call me back this afternoon.", voice));
        EXPECT_GE(activity.highestProbability(), 0.99f) << voice;
        EXPECT_FALSE(activity.regions.empty()) << voice;
    }
    const auto recording =
        test::readWav(test::kPackagedRecordings / "librivox/sense_and_sensibility_01_austen_64kb-0880.wav");
    EXPECT_TRUE(ParakeetTranscriber::hearsVoice(detector.analyse(recording)));
}

TEST(VoiceDetectorTest, RegionsArePaddedSpeechRunsSplitByLongPauses) {
    const auto first = test::speak("Good morning everyone.");
    const auto second = test::speak("Let us begin.");
    const auto samples = test::joined({test::silence(1), first, test::silence(2), second, test::silence(1)});
    const VoiceActivity activity = VoiceDetector().analyse(samples);
    ASSERT_EQ(activity.regions.size(), 2u);
    const double secondStart = 1.0 + static_cast<double>(first.size()) / kSampleRateHz + 2.0;
    const auto seconds = [](size_t sample) { return static_cast<double>(sample) / kSampleRateHz; };
    // Padding reaches before the speech starts; each region stays within its utterance and pause.
    EXPECT_GT(seconds(activity.regions[0].begin), 0.5);
    EXPECT_LT(seconds(activity.regions[0].begin), 1.2);
    EXPECT_GT(seconds(activity.regions[1].begin), secondStart - 0.6);
    EXPECT_LT(seconds(activity.regions[1].begin), secondStart + 0.2);
    EXPECT_LE(activity.regions[1].end, samples.size());
    EXPECT_LT(activity.regions[0].end, activity.regions[1].begin);
}

TEST(VoiceDetectorTest, GatePassesAtExactlyTheThreshold) {
    const std::pair<std::vector<float>, bool> cases[] = {
        {{}, false}, {{0.2f, 0.49f}, false}, {{0.2f, 0.5f}, true}, {{1.0f}, true}, {{0.4999f, 0.0f}, false}};
    for (const auto& [probabilities, passes] : cases) {
        VoiceActivity activity;
        activity.chunkProbabilities = probabilities;
        EXPECT_EQ(ParakeetTranscriber::hearsVoice(activity), passes) << probabilities.size();
    }
}

TEST(VoiceDetectorTest, SettingsFileIsReadLeniently) {
    test::TempFolder folder;
    test::writeFile(folder / "a.json", R"({"likelihood": 3, "unknown": true})");
    EXPECT_EQ(VoiceDetector::load(folder / "a.json").settings().likelihood, 3);
    test::writeFile(folder / "b.json", "{}");
    EXPECT_EQ(VoiceDetector::load(folder / "b.json").settings().likelihood, 1);
    test::writeFile(folder / "c.json", "[not json");
    EXPECT_THROW(VoiceDetector::load(folder / "c.json"), Error);
    EXPECT_THROW(VoiceDetector::load(folder / "missing.json"), Error);
}

}  // namespace
}  // namespace kessa

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "Kessa/Engines/Speakers/Diarizer.h"
#include "support/TestSupport.h"

namespace kessa {
namespace {

class Samples final : public SampleSource {
  public:
    explicit Samples(std::vector<float> samples) : samples_(std::move(samples)) {}
    std::int64_t sampleCount() const override { return static_cast<std::int64_t>(samples_.size()); }
    std::int64_t copySamples(float* into, std::int64_t offset, std::int64_t count) override {
        const std::int64_t n = std::min(sampleCount() - offset, count);
        if (n < 1) return 0;
        std::copy_n(samples_.begin() + offset, n, into);
        return n;
    }

  private:
    std::vector<float> samples_;
};

// A buzzing "voice": harmonics of a pitch under a slow syllable envelope.
std::vector<float> voice(double pitch, double seconds) {
    std::vector<float> samples(static_cast<size_t>(16000 * seconds));
    for (size_t i = 0; i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / 16000.0;
        double value = 0;
        for (int h = 1; h <= 8; ++h) value += std::sin(2 * std::numbers::pi * pitch * h * t) / h;
        samples[i] = static_cast<float>(0.1 * value * (0.6 + 0.4 * std::sin(2 * std::numbers::pi * 3 * t)));
    }
    return samples;
}

TEST(Diarizer, SilenceIsNoSpeechAndARaisedFlagCancels) {
    std::atomic<bool> cancel{false};
    Samples silence(std::vector<float>(16000 * 5, 0.0f));
    EXPECT_THROW(Diarizer().process(silence, cancel), Diarizer::NoSpeech);
    Samples empty({});
    EXPECT_THROW(Diarizer().process(empty, cancel), Diarizer::NoSpeech);

    Samples speech(voice(120, 5));
    cancel = true;
    EXPECT_THROW(Diarizer().process(speech, cancel), Diarizer::Cancelled);
}

TEST(Diarizer, TwoVoicesWithAPauseGiveTwoLabelsInFileSeconds) {
    std::vector<float> samples = voice(110, 6);
    samples.resize(samples.size() + 16000, 0.0f);
    const std::vector<float> high = voice(260, 6);
    samples.insert(samples.end(), high.begin(), high.end());
    Samples source(samples);
    std::atomic<bool> cancel{false};
    const Diarizer::Result result = Diarizer().process(source, cancel);
    ASSERT_EQ(result.centroids.size(), 2u);
    ASSERT_GE(result.segments.size(), 2u);
    EXPECT_NE(result.segments.front().label, result.segments.back().label);
    EXPECT_NEAR(result.segments.front().start, 0.0, 0.8);
    EXPECT_NEAR(result.segments.back().end, 13.0, 0.8);
    for (const auto& [label, centroid] : result.centroids) EXPECT_EQ(centroid.size(), 38u) << label;
}

TEST(Diarizer, SettingsComeFromTheModelsFolder) {
    test::TempFolder folder;
    Diarizer diarizer;
    EXPECT_THROW(diarizer.load(folder.path()), Error);
    test::writeFile(folder / Diarizer::kSettingsFile, "{not json");
    EXPECT_THROW(diarizer.load(folder.path()), Error);
    for (const char* damaged : {R"({"sampleRate": 8000})", R"({"minimumSpeakers": 3, "maximumSpeakers": 2})",
                                R"({"highHz": 9000})", R"({"foldShare": 1.5})"}) {
        test::writeFile(folder / Diarizer::kSettingsFile, damaged);
        EXPECT_THROW(diarizer.load(folder.path()), Error) << damaged;
    }
    EXPECT_EQ(diarizer.config().sampleRate, 16000);  // damaged settings change nothing
    test::writeFile(
        folder / Diarizer::kSettingsFile,
        R"({"clusterThreshold": 0.25, "maximumSpeakers": 3, "filters": 30, "extra": "kept out"})");
    diarizer.load(folder.path());
    EXPECT_DOUBLE_EQ(diarizer.config().clusterThreshold, 0.25);
    EXPECT_EQ(diarizer.config().maximumSpeakers, 3);
    EXPECT_EQ(diarizer.config().filters, 30);
    EXPECT_EQ(diarizer.config().windowMilliseconds, 1500);  // missing keys keep their defaults
}

}  // namespace
}  // namespace kessa

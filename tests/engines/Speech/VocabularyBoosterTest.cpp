#include <gtest/gtest.h>

#include "Kessa/Engines/Speech/VocabularyBooster.h"
#include "Kessa/Engines/Speech/VoiceDetector.h"
#include "engines/Speech/SpeechSamples.h"
#include "support/TestSupport.h"

namespace kessa {
namespace {

class VocabularyBoosterTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        folder = new test::TempFolder();
        const KessaHome home(folder->path());
        test::installPackagedSpeech(home);
        booster = VocabularyBooster::load(LocalModels(home, "a/b").boosterDirectory()).release();
        samples = new std::vector<float>(test::speak("We moved the launch to Kessa next month.", "slt"));
        regions = new std::vector<SampleRange>(VoiceDetector().analyse(*samples).regions);
    }
    static void TearDownTestSuite() {
        delete booster;
        delete samples;
        delete regions;
        delete folder;
    }
    static inline test::TempFolder* folder = nullptr;
    static inline VocabularyBooster* booster = nullptr;
    static inline std::vector<float>* samples = nullptr;
    static inline std::vector<SampleRange>* regions = nullptr;
};

TEST_F(VocabularyBoosterTest, SpotsASpokenTermWhereItWasSaid) {
    const auto heard = booster->listen(*samples, *regions, {"Anneliese", "Kessa"});
    ASSERT_TRUE(heard);
    ASSERT_EQ(heard->detections.size(), 1u);
    EXPECT_EQ(heard->detections[0].term, "Kessa");
    const double length = static_cast<double>(samples->size()) / kSampleRateHz;
    // "Kessa" is the sixth of eight words: it lies in the second half of the sentence.
    EXPECT_GT(heard->detections[0].start, length * 0.4);
    EXPECT_LT(heard->detections[0].end, length * 0.9);
}

TEST_F(VocabularyBoosterTest, NothingToListenFor) {
    EXPECT_FALSE(booster->listen(*samples, *regions, {}));
    EXPECT_FALSE(booster->listen(*samples, *regions, {"Ke", "  "}))
        << "terms under three characters are skipped";
    auto longer = *samples;
    longer.resize(30 * kSampleRateHz + 1, 0.0f);
    EXPECT_FALSE(booster->listen(longer, *regions, {"Kessa"})) << "over 30 seconds";
    longer.resize(30 * kSampleRateHz);
    EXPECT_TRUE(booster->listen(longer, *regions, {"Kessa"})) << "exactly 30 seconds";
}

TEST_F(VocabularyBoosterTest, SameTermListReusesItsKeywordSearch) {
    const int before = booster->keywordSearchesBuilt();
    booster->listen(*samples, *regions, {"Zorblax", "Kessa"});
    booster->listen(*samples, *regions, {"Zorblax", "Kessa"});
    EXPECT_EQ(booster->keywordSearchesBuilt(), before + 1);
    const auto reordered = booster->listen(*samples, *regions, {"Kessa", "Zorblax"});
    EXPECT_EQ(booster->keywordSearchesBuilt(), before + 2);
    ASSERT_TRUE(reordered);
    EXPECT_EQ(reordered->detections.size(), 1u) << "a reused search still spots";
}

TEST_F(VocabularyBoosterTest, ProposalsNeedWordsAndDetections) {
    const auto heard = booster->listen(*samples, *regions, {"Kessa"});
    ASSERT_TRUE(heard);
    const std::vector<SpeechWord> words = {{"we", 0.1, 0.3}, {"moved", 0.3, 0.6}};
    EXPECT_TRUE(booster->proposals(*heard, {"Kessa"}, *samples, {}).empty()) << "no word timings";
    EXPECT_TRUE(booster->proposals(*heard, {}, *samples, words).empty()) << "no terms";
    EXPECT_TRUE(
        booster->proposals(VocabularyBooster::Heard{{"Kessa"}, {}}, {"Kessa"}, *samples, words).empty());
    EXPECT_TRUE(booster->proposals(*heard, {"Kessa"}, *samples, words).empty())
        << "no word where the term was heard";
}

TEST_F(VocabularyBoosterTest, DefaultSettingsFileRoundTrips) {
    test::TempFolder copy;
    const KessaHome home(copy.path());
    test::installPackagedSpeech(home);
    const auto directory = LocalModels(home, "a/b").boosterDirectory();
    test::writeFile(directory / LocalModels::kBoosterSettingsFile,
                    R"({"minimumCombinedScore": 0.25, "phoneMap": {"ɚ": "AH R"}})");
    const auto tuned = VocabularyBooster::load(directory);
    EXPECT_EQ(tuned->settings().minimumCombinedScore, 0.25);
    EXPECT_EQ(tuned->settings().keywordThresholdPerPhone, VocabularyBooster::kKeywordThresholdPerPhone);
    EXPECT_EQ(tuned->settings().phoneMap.at("ɚ"), "AH R");
    EXPECT_EQ(booster->settings().minimumCombinedScore, VocabularyBooster::kMinimumCombinedScore);
}

}  // namespace
}  // namespace kessa

// Finds the user's vocabulary terms in the audio and proposes to put them in place of the words
// the recogniser wrote. A keyword-spotting decoder (no language model) spots the terms over the
// voiced regions; each detection is mapped onto the words it overlaps and verified by comparing a
// forced alignment of the term with one of the recognised words. It only proposes; one operation
// runs at a time.
#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Kessa/Engines/Speech/Pronunciations.h"
#include "Kessa/Engines/Speech/SpeechTypes.h"
#include "Kessa/Engines/Speech/SphinxDecoder.h"
#include "Kessa/Engines/Speech/WorkFolder.h"

namespace kessa {

class VocabularyBooster {
  public:
    static constexpr double kLongestAudioSeconds = 30.0;
    static constexpr size_t kMinimumTermLength = 3;  // characters
    // A detection maps onto a word when it covers this share of the word, within the margin.
    static constexpr double kMinimumWordOverlap = 0.4;
    static constexpr double kTimeMarginSeconds = 0.5;
    // Context kept around a detection for the forced alignments.
    static constexpr double kAlignmentPaddingSeconds = 0.15;

    // Chosen on twelve names unknown to the dictionary, spoken by four flite voices in sentences,
    // and fourteen sentences without them (some with near-sounding words such as "next month" for
    // "Nextcloud"): 5 of 12 misrecognised names fixed, no false accept. The settings file may
    // override them.
    static constexpr double kKeywordThresholdPerPhone = 3.0;  // spotting threshold 1e-(this × phones)
    static constexpr double kMinimumPhoneSimilarity = 0.45;   // between the term's and the words' phones
    // Combined score = alignment gain (nats per frame of the term over the words) + weight × phone
    // similarity. True fixes scored −0.15 to 0.76, near-sounding false ones −0.42 and below.
    static constexpr double kMinimumCombinedScore = -0.3;
    static constexpr double kSimilarityWeight = 0.5;

    struct Settings {
        double keywordThresholdPerPhone = kKeywordThresholdPerPhone;
        double minimumPhoneSimilarity = kMinimumPhoneSimilarity;
        double minimumCombinedScore = kMinimumCombinedScore;
        double similarityWeight = kSimilarityWeight;
        Pronunciations::PhoneMap phoneMap;
    };

    struct Detection {
        std::string term;
        double start = 0;  // seconds from the start of the samples
        double end = 0;
        bool operator==(const Detection&) const = default;
    };

    // What the spotter heard for one list of terms.
    struct Heard {
        std::vector<std::string> terms;
        std::vector<Detection> detections;
    };

    // Loads the keyword decoder's model copy and settings from the folder; throws kessa::Error.
    static std::unique_ptr<VocabularyBooster> load(const std::filesystem::path& directory);
    // The settings file the installer writes, with the thresholds above and the phone map.
    static std::string defaultSettingsFile();

    // Spots the terms over the voiced regions; none for audio longer than 30 s, no terms or a
    // failure of the spotter.
    std::optional<Heard> listen(const std::vector<float>& samples, const std::vector<SampleRange>& regions,
                                const std::vector<std::string>& terms);

    // Proposals for the recognised words (the transcript is these words joined by single spaces).
    // Never fails: any trouble means fewer proposals.
    std::vector<SpeechProposal> proposals(const Heard& heard, const std::vector<std::string>& terms,
                                          const std::vector<float>& samples,
                                          const std::vector<SpeechWord>& words);

    const Settings& settings() const { return settings_; }
    // How many keyword searches were built: one per change of the term list.
    int keywordSearchesBuilt() const { return keywordSearchesBuilt_; }

  private:
    VocabularyBooster(std::filesystem::path directory, Settings settings, Pronunciations pronunciations,
                      std::unique_ptr<SphinxDecoder> decoder);
    // The term's dictionary words, each known to the decoder; empty when it cannot be spoken.
    std::vector<std::string> spokenWords(const std::string& text);
    std::string phonesOf(const std::vector<std::string>& words) const;
    std::optional<double> alignmentScore(const std::vector<int16_t>& pcm,
                                         const std::vector<std::string>& words, int& frames);

    struct KeywordSearch {
        std::vector<std::string> terms;
        std::map<std::string, std::string> termOfPhrase;  // keyphrase → term
    };

    std::filesystem::path directory_;
    Settings settings_;
    Pronunciations pronunciations_;
    std::mutex mutex_;
    std::unique_ptr<SphinxDecoder> decoder_;
    std::optional<KeywordSearch> cachedKeywords_;
    std::atomic<int> keywordSearchesBuilt_{0};
    WorkFolder workFolder_{"kessa-keywords"};
};

}  // namespace kessa

// The speech recogniser: 16 kHz mono samples in, text with per-word times and vocabulary proposals
// out, on the machine. Runs the neural transducer when its files are in the model folder, else the
// PocketSphinx fallback. Loads the models once on first need (concurrent callers share that load; a
// failed load is tried again by the next call), refuses audio in which the voice detector hears no
// speech, decodes each speech region (cut into utterances of bounded length) with a decoder leased
// from a pool and built for the call's own terms, and lets the keyword booster listen for those terms
// beside recognition. Nothing carries over from one call to the next: the same samples with the
// same terms give the same transcript. Safe to call from many threads at once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Kessa/Engines/Speech/DecoderPool.h"
#include "Kessa/Engines/Speech/Parakeet/ParakeetModel.h"
#include "Kessa/Engines/Speech/RecogniserInfo.h"
#include "Kessa/Engines/Speech/SpeechTypes.h"
#include "Kessa/Engines/Speech/VocabularyBooster.h"
#include "Kessa/Engines/Speech/VoiceDetector.h"
#include "KessaCore/Base/Error.h"
#include "KessaCore/Model/LocalModels.h"

namespace kessa {

class ParakeetTranscriber {
  public:
    static constexpr const char* kModelID = "parakeet-ultra";
    static constexpr float kVoiceThreshold = 0.5f;
    // A voiced region longer than this is cut into utterances: the decoder's time and memory grow
    // faster than the utterance beyond it.
    static constexpr double kLongestUtteranceSeconds = 25.0;
    // The cut falls on the quietest stretch of this length within the last kCutSearchSeconds
    // before the limit.
    static constexpr double kCutSearchSeconds = 5.0;
    static constexpr double kQuietStretchSeconds = 0.1;

    struct Limits {
        size_t decoders = DecoderPool::defaultCapacity();
        double longestUtteranceSeconds = kLongestUtteranceSeconds;
        std::chrono::milliseconds idleTime = DecoderPool::kIdleTime;
    };

    // The speech or voice-activity model is missing.
    class NotInstalled : public Error {
      public:
        NotInstalled() : Error("The speech model is not installed. Menu bar › Install Models.") {}
    };

    // Returns the terms to boost; called once, after the voice gate and before recognition, which
    // the terms steer. May block.
    using TermSupplier = std::function<std::vector<std::string>()>;

    explicit ParakeetTranscriber(LocalModels models);
    ParakeetTranscriber(LocalModels models, Limits limits);
    ~ParakeetTranscriber();
    ParakeetTranscriber(const ParakeetTranscriber&) = delete;
    ParakeetTranscriber& operator=(const ParakeetTranscriber&) = delete;

    const std::string& modelID() const { return modelID_; }

    enum class Recogniser { none, neural, sphinx };
    // The recogniser the loaded models use; none before a load succeeds.
    Recogniser recogniser() const;
    // The loaded recogniser's name and files (with the neural model's failure when the fallback
    // serves for it); none before a load succeeds.
    std::optional<RecogniserInfo> recogniserInUse() const;
    // The language codes the recogniser in use writes: the 28 of the multilingual neural model, else
    // English alone (the English neural model, PocketSphinx, or nothing loaded yet).
    std::vector<std::string> supportedLanguages() const;

    // Makes sure the models are loaded and starts the booster load; throws what the load threw.
    void load();
    // Throws NotInstalled or the load's error; never throws for trouble with the booster.
    SpeechTranscript transcribe(const std::vector<float>& samples, const std::optional<std::string>& language,
                                const TermSupplier& terms);
    // Starts the booster load unless one ran and failed, waits for a running one, and answers
    // whether a booster is there.
    bool boosterReady();

    // Terms the next calls are expected to bring: a decoder for them is built in the background.
    void setVocabulary(std::vector<std::string> terms);
    void waitForVocabulary();

    // The language passed to recognition for a hint: one of the 28 codes, exact; else none. Neither
    // recogniser is steered by it: the neural model finds the language itself, the fallback is English only.
    static std::optional<std::string> recognitionLanguage(const std::optional<std::string>& hint);

    // The voice gate: some chunk reaches a speech probability of kVoiceThreshold.
    static bool hearsVoice(const VoiceActivity& activity) {
        return activity.highestProbability() >= kVoiceThreshold;
    }

    // The utterances to decode for the voiced regions: each region, cut where it is longer than
    // `longest` samples at the quietest short stretch before that length.
    static std::vector<SampleRange> utterances(const std::vector<float>& samples,
                                               const std::vector<SampleRange>& regions, size_t longest);

    // For tests and the benchmark: model loads started, decoders alive, decoders built, the most
    // leased at once, decoders ever leased twice.
    int loadCount() const;
    size_t decoderCount() const;
    size_t decoderBuilds() const;
    size_t peakLeases() const;
    size_t doubleLeases() const;

  private:
    struct Loaded {
        VoiceDetector detector;
        std::unique_ptr<DecoderPool> pool;        // the fallback's decoders, when it is in use
        std::unique_ptr<const ParakeetModel> neural;  // the neural model, when it is in use
        std::string neuralFailure;  // why the neural model's files did not load, when the fallback serves
    };

    // A load's result as a value, so that every caller that shared it throws an error of its own.
    struct LoadOutcome {
        std::shared_ptr<Loaded> loaded;
        bool notInstalled = false;
        std::string failure;  // the error's sentence when the load failed
    };

    std::shared_ptr<Loaded> loadModels();
    void loadBooster(bool retrying);
    std::vector<SpeechWord> recognise(const Loaded& loaded, const std::vector<std::string>& terms,
                                      const std::vector<float>& samples, const std::vector<SampleRange>& regions) const;
    std::shared_ptr<Loaded> current() const;

    const std::string modelID_ = kModelID;
    const LocalModels models_;
    const Limits limits_;

    mutable std::mutex mutex_;
    std::condition_variable boosterChanged_;
    std::shared_ptr<Loaded> loaded_;
    std::optional<std::shared_future<LoadOutcome>> loading_;
    std::shared_ptr<VocabularyBooster> booster_;
    bool boosterLoading_ = false;
    bool boosterFailed_ = false;
    int loadCount_ = 0;
    std::vector<std::jthread> boosterLoads_;
};

// The transcript's text: the words joined by single spaces.
std::string joinedText(const std::vector<SpeechWord>& words);

}  // namespace kessa

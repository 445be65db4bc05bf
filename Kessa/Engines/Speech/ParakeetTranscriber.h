// The speech recogniser: 16 kHz mono samples in, text with per-word times and vocabulary proposals
// out, on the machine. Loads the models once on first need (concurrent callers share that load; a
// failed load is tried again by the next call), refuses audio in which the voice detector hears no
// speech, decodes each speech region with a decoder leased from a small pool, and lets the keyword
// booster listen for the user's terms beside recognition. Safe to call from many threads at once.
#pragma once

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
    static constexpr size_t kDefaultDecoders = 2;

    // The speech or voice-activity model is missing.
    class NotInstalled : public Error {
      public:
        NotInstalled() : Error("The speech model is not installed. Menu bar › Install Models.") {}
    };

    // Called after recognition; returns the terms to boost. May block.
    using TermSupplier = std::function<std::vector<std::string>()>;

    explicit ParakeetTranscriber(LocalModels models, size_t decoders = kDefaultDecoders);
    ~ParakeetTranscriber();
    ParakeetTranscriber(const ParakeetTranscriber&) = delete;
    ParakeetTranscriber& operator=(const ParakeetTranscriber&) = delete;

    const std::string& modelID() const { return modelID_; }

    // Makes sure the models are loaded and starts the booster load; throws what the load threw.
    void load();
    // Throws NotInstalled or the load's error; never throws for trouble with the booster.
    SpeechTranscript transcribe(const std::vector<float>& samples, const std::optional<std::string>& language,
                                const TermSupplier& terms);
    // Starts the booster load unless one ran and failed, waits for a running one, and answers
    // whether a booster is there.
    bool boosterReady();

    // The standing vocabulary of the first pass: rebuilt in the background when it changes. Each
    // transcription with a supplier also hands its terms here.
    void setVocabulary(std::vector<std::string> terms);
    void waitForVocabulary();

    // The language passed to recognition for a hint: one of the 28 codes, exact; else none. The
    // packaged model is English only, so every language is recognised with the English model.
    static std::optional<std::string> recognitionLanguage(const std::optional<std::string>& hint);

    // The voice gate: some chunk reaches a speech probability of kVoiceThreshold.
    static bool hearsVoice(const VoiceActivity& activity) {
        return activity.highestProbability() >= kVoiceThreshold;
    }

    // For tests and the benchmark: model loads started, decoders alive, decoders ever leased twice.
    int loadCount() const;
    size_t decoderCount() const;
    size_t doubleLeases() const;

  private:
    struct Loaded {
        VoiceDetector detector;
        std::unique_ptr<DecoderPool> pool;
    };

    // A load's result as a value, so that every caller that shared it throws an error of its own.
    struct LoadOutcome {
        std::shared_ptr<Loaded> loaded;
        bool notInstalled = false;
        std::string failure;  // the error's sentence when the load failed
    };

    std::shared_ptr<Loaded> loadModels();
    void loadBooster(bool retrying);
    std::vector<SpeechWord> recognise(DecoderPool::Lease& lease, const std::vector<float>& samples,
                                      const std::vector<SampleRange>& regions) const;

    const std::string modelID_ = kModelID;
    const LocalModels models_;
    const size_t decoders_;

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

// The speech recogniser (neural, else PocketSphinx) as the engine life cycle and the dictation pipeline see it: a load
// for the one, the `Transcriber` interface for the other, over one shared recogniser.
#pragma once

#include <atomic>
#include <memory>

#include "Kessa/Engines/Engines.h"
#include "Kessa/Engines/Speech/ParakeetTranscriber.h"

namespace kessa {

class SpeechRecognizerEngine final : public SpeechEngine {
public:
    explicit SpeechRecognizerEngine(const LocalModels& models);

    void load() override;
    bool isLoaded() const override { return *loaded_; }
    std::shared_ptr<Transcriber> transcriber() override { return transcriber_; }
    // The languages of the recogniser in use (English alone until one is loaded).
    std::vector<std::string> supportedLanguages() const override { return recogniser_->supportedLanguages(); }

    // The loaded recogniser, else the one the model folder gives.
    std::optional<RecogniserInfo> recogniser() const override;

    // The recogniser's own transcript as the pipeline's record.
    static Transcript toTranscript(const SpeechTranscript& speech);

private:
    LocalModels models_;
    std::shared_ptr<ParakeetTranscriber> recogniser_;
    std::shared_ptr<std::atomic<bool>> loaded_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<Transcriber> transcriber_;
};

}  // namespace kessa

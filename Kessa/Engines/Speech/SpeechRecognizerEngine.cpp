#include "Kessa/Engines/Speech/SpeechRecognizerEngine.h"

namespace kessa {
namespace {

class RecognizerTranscriber final : public Transcriber {
public:
    RecognizerTranscriber(std::shared_ptr<ParakeetTranscriber> recogniser, std::shared_ptr<std::atomic<bool>> loaded)
        : recogniser_(std::move(recogniser)), loaded_(std::move(loaded)) {}

    std::string modelID() const override { return recogniser_->modelID(); }
    Transcript transcribe(const std::vector<float>& samples, const std::optional<std::string>& language,
                          const TermsSupplier& terms) override {
        ParakeetTranscriber::TermSupplier supplier;
        if (terms) supplier = terms;
        Transcript transcript = SpeechRecognizerEngine::toTranscript(recogniser_->transcribe(samples, language, supplier));
        *loaded_ = true;
        return transcript;
    }

private:
    std::shared_ptr<ParakeetTranscriber> recogniser_;
    std::shared_ptr<std::atomic<bool>> loaded_;
};

}  // namespace

SpeechRecognizerEngine::SpeechRecognizerEngine(const LocalModels& models)
    : models_(models),
      recogniser_(std::make_shared<ParakeetTranscriber>(models)),
      transcriber_(std::make_shared<RecognizerTranscriber>(recogniser_, loaded_)) {}

void SpeechRecognizerEngine::load() {
    recogniser_->load();
    *loaded_ = true;
}

std::optional<RecogniserInfo> SpeechRecognizerEngine::recogniser() const {
    if (auto inUse = recogniser_->recogniserInUse()) return inUse;
    return installedRecogniser(models_);
}

Transcript SpeechRecognizerEngine::toTranscript(const SpeechTranscript& speech) {
    Transcript transcript{speech.text, speech.confidence, {}};
    for (const SpeechProposal& proposal : speech.proposals) {
        transcript.proposals.push_back(VocabularyBoost::Proposal{
            proposal.span, proposal.term,
            VocabularyBoost::WordRange{static_cast<size_t>(std::max(proposal.words.first, 0)),
                                       static_cast<size_t>(std::max(proposal.words.second, 0))}});
    }
    return transcript;
}

}  // namespace kessa

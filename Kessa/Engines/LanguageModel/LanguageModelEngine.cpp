#include "Kessa/Engines/LanguageModel/LanguageModelEngine.h"

namespace kessa {
namespace {

// Hands the pipeline's prompt to the model as its system and user messages.
class PromptRewriter final : public Rewriter {
public:
    explicit PromptRewriter(std::shared_ptr<LanguageModelRewriter> rewriter) : rewriter_(std::move(rewriter)) {}

    std::string modelID() const override { return rewriter_->modelID(); }
    bool isReady() const override { return rewriter_->isReady(); }
    std::string rewrite(const Prompt& prompt, std::stop_token stop) override {
        return rewriter_->rewrite(RewriteRequest{prompt.system(), prompt.message()}, stop);
    }

private:
    std::shared_ptr<LanguageModelRewriter> rewriter_;
};

}  // namespace

LanguageModelEngine::LanguageModelEngine(std::shared_ptr<LanguageModelRewriter> rewriter)
    : rewriter_(std::move(rewriter)), pipelineRewriter_(std::make_shared<PromptRewriter>(rewriter_)) {}

void LanguageModelEngine::load(const std::filesystem::path& folder, const std::string& modelID) {
    try {
        rewriter_->load(folder, modelID);
    } catch (const Cancellation&) {
        throw EngineCancelled();
    }
}

void LanguageModelEngine::warm(const std::string& instructions) {
    try {
        rewriter_->warm(instructions);
    } catch (const Cancellation&) {
        throw EngineCancelled();
    }
}

void LanguageModelEngine::unload() { rewriter_->unload(); }

bool LanguageModelEngine::isReady() const { return rewriter_->isReady(); }

}  // namespace kessa

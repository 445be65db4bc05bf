// The language-model rewriter as the engine life cycle and the dictation pipeline see it: load, warm
// and unload for the one, the `Rewriter` interface for the other, over one shared rewriter.
#pragma once

#include <memory>

#include "Kessa/Engines/Engines.h"
#include "Kessa/Engines/LanguageModel/LanguageModelRewriter.h"

namespace kessa {

class LanguageModelEngine final : public LanguageEngine {
public:
    explicit LanguageModelEngine(std::shared_ptr<LanguageModelRewriter> rewriter =
                                     std::make_shared<LanguageModelRewriter>());

    void load(const std::filesystem::path& folder, const std::string& modelID) override;
    void warm(const std::string& instructions) override;
    void unload() override;
    bool isReady() const override;
    std::shared_ptr<Rewriter> rewriter() override { return pipelineRewriter_; }

private:
    std::shared_ptr<LanguageModelRewriter> rewriter_;
    std::shared_ptr<Rewriter> pipelineRewriter_;
};

}  // namespace kessa

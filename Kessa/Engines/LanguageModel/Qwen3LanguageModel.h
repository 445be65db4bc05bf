// The language model of a Qwen3 model folder on our own runtime: decoder, tokenizer and chat template.
#pragma once

#include <filesystem>
#include <memory>

#include "Kessa/Engines/LanguageModel/BpeTokenizer.h"
#include "Kessa/Engines/LanguageModel/ChatTemplate.h"
#include "Kessa/Engines/LanguageModel/LanguageModel.h"
#include "Kessa/Engines/LanguageModel/PromptLookup.h"
#include "Kessa/Engines/LanguageModel/Qwen3Model.h"

namespace kessa {

class Qwen3LanguageModel : public LanguageModel {
  public:
    // Reads the folder; throws "The language model could not be loaded: …". Without a pool, the
    // program's shared automatic one (ThreadPool(), its team fitted to the load) is used.
    static std::unique_ptr<Qwen3LanguageModel> load(const std::filesystem::path& folder,
                                                    std::shared_ptr<ThreadPool> pool = nullptr);
    static std::shared_ptr<ThreadPool> sharedThreadPool();

    std::vector<int32_t> chatTokens(const std::string& system, const std::string& user) override;
    std::vector<int32_t> encode(const std::string& text) override;
    std::optional<int32_t> tokenId(const std::string& token) override;
    std::unique_ptr<TokenCache> newCache() override;
    void prefill(const std::vector<int32_t>& tokens, TokenCache& cache) override;
    GenerationEnd generate(const std::vector<int32_t>& tokens, TokenCache& cache, int maxTokens,
                           const TokenSink& onToken) override;

    // Whether generation verifies drafts copied from the prompt (the default), or draws one token a step.
    void setDrafts(bool on) { drafts_ = on; }
    // The last generation with drafts: its forward passes after the prompt's, and its drafts.
    const PromptLookup::Result& lastDecoding() const { return lastDecoding_; }

    Qwen3Model& model() { return *model_; }
    const BpeTokenizer& tokenizer() const { return *tokenizer_; }

  private:
    Qwen3LanguageModel(std::unique_ptr<Qwen3Model> model, std::unique_ptr<BpeTokenizer> tokenizer,
                       ChatTemplate chat);
    KeyValueCache& cacheOf(TokenCache& cache);

    std::unique_ptr<Qwen3Model> model_;
    std::unique_ptr<BpeTokenizer> tokenizer_;
    ChatTemplate chat_;
    std::vector<int32_t> endTokens_;
    bool drafts_ = true;
    PromptLookup::Result lastDecoding_;
};

// How a decoding with drafts ended, as a language model reports it.
GenerationEnd generationEnd(PromptLookup::End end);

}  // namespace kessa

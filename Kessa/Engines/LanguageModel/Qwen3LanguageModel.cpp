#include "Kessa/Engines/LanguageModel/Qwen3LanguageModel.h"

#include <algorithm>

#include "KessaCore/Base/Error.h"

namespace kessa {

namespace {

class Qwen3Cache : public TokenCache {
  public:
    explicit Qwen3Cache(std::unique_ptr<KeyValueCache> cache) : cache_(std::move(cache)) {}
    int size() const override { return cache_->size(); }
    void trim(int count) override { cache_->trim(count); }
    KeyValueCache& cache() { return *cache_; }

  private:
    std::unique_ptr<KeyValueCache> cache_;
};

// Keeps back the bytes of a character that is not complete yet.
class TextStream {
  public:
    std::string add(const std::string& bytes) {
        pending_ += bytes;
        size_t complete = 0, i = 0;
        while (i < pending_.size()) {
            const unsigned char lead = static_cast<unsigned char>(pending_[i]);
            const size_t length = lead < 0x80           ? 1
                                  : (lead >> 5) == 0x6  ? 2
                                  : (lead >> 4) == 0xE  ? 3
                                  : (lead >> 3) == 0x1E ? 4
                                                        : 1;
            if (i + length > pending_.size()) break;
            i += length;
            complete = i;
        }
        std::string out = pending_.substr(0, complete);
        pending_.erase(0, complete);
        return out;
    }

  private:
    std::string pending_;
};

int32_t greatest(const std::vector<float>& logits) {
    return int32_t(std::max_element(logits.begin(), logits.end()) - logits.begin());
}

}  // namespace

int rollBack(TokenCache* cache, int wanted) {
    if (!cache) return 0;
    int held = cache->size();
    if (wanted < held) {
        cache->trim(held - wanted);
        held = cache->size();
    }
    return std::min(wanted, held);
}

std::shared_ptr<ThreadPool> Qwen3LanguageModel::sharedThreadPool() {
    static const std::shared_ptr<ThreadPool> pool = std::make_shared<ThreadPool>();
    return pool;
}

Qwen3LanguageModel::Qwen3LanguageModel(std::unique_ptr<Qwen3Model> model,
                                       std::unique_ptr<BpeTokenizer> tokenizer, ChatTemplate chat)
    : model_(std::move(model)), tokenizer_(std::move(tokenizer)), chat_(chat) {
    endTokens_ = model_->config().endTokens;
    for (const char* end : {"<|im_end|>", "<|endoftext|>"})
        if (auto id = tokenizer_->tokenId(end)) endTokens_.push_back(*id);
}

std::unique_ptr<Qwen3LanguageModel> Qwen3LanguageModel::load(const std::filesystem::path& folder,
                                                             std::shared_ptr<ThreadPool> pool) {
    auto tokenizer = BpeTokenizer::load(folder / "tokenizer.json");
    ChatTemplate chat = ChatTemplate::fromFolder(folder);
    auto model = Qwen3Model::load(folder, pool ? std::move(pool) : sharedThreadPool());
    if (tokenizer->size() > model->config().vocabularySize)
        throw Error(modelLoadError("the tokenizer knows more tokens than the model."));
    return std::unique_ptr<Qwen3LanguageModel>(
        new Qwen3LanguageModel(std::move(model), std::move(tokenizer), chat));
}

std::vector<int32_t> Qwen3LanguageModel::chatTokens(const std::string& system, const std::string& user) {
    return tokenizer_->encode(chat_.render(system, user));
}

std::vector<int32_t> Qwen3LanguageModel::encode(const std::string& text) {
    return tokenizer_->encode(text);
}

std::optional<int32_t> Qwen3LanguageModel::tokenId(const std::string& token) {
    return tokenizer_->tokenId(token);
}

std::unique_ptr<TokenCache> Qwen3LanguageModel::newCache() {
    return std::make_unique<Qwen3Cache>(model_->newCache());
}

KeyValueCache& Qwen3LanguageModel::cacheOf(TokenCache& cache) {
    auto* ours = dynamic_cast<Qwen3Cache*>(&cache);
    if (!ours) throw Error("The language model was given a cache of another model.");
    return ours->cache();
}

void Qwen3LanguageModel::prefill(const std::vector<int32_t>& tokens, TokenCache& cache) {
    model_->forward(tokens.data(), int(tokens.size()), cacheOf(cache), nullptr);
}

GenerationEnd Qwen3LanguageModel::generate(const std::vector<int32_t>& tokens, TokenCache& cache,
                                           int maxTokens, const TokenSink& onToken) {
    if (tokens.empty()) throw Error("The language model was given no prompt.");
    KeyValueCache& keyValues = cacheOf(cache);
    std::vector<float> logits;
    model_->forward(tokens.data(), int(tokens.size()), keyValues, &logits);
    const int32_t first = greatest(logits);
    if (!drafts_) {
        TextStream text;
        int32_t token = first;
        for (int drawn = 0; drawn < maxTokens; ++drawn) {
            if (drawn > 0) {
                model_->forward(&token, 1, keyValues, &logits);
                token = greatest(logits);
            }
            if (std::find(endTokens_.begin(), endTokens_.end(), token) != endTokens_.end())
                return GenerationEnd::endOfTurn;
            if (!onToken(token, text.add(tokenizer_->tokenBytes(token)))) return GenerationEnd::stopped;
        }
        return GenerationEnd::tokenBudget;
    }
    TextStream text;
    const size_t vocabulary = size_t(model_->config().vocabularySize);
    const PromptLookup::Result result = PromptLookup::decode(
        tokens, first, maxTokens, endTokens_,
        [&](const std::vector<int32_t>& fed) {
            model_->forwardEach(fed.data(), int(fed.size()), keyValues, logits);
            std::vector<int32_t> choices(fed.size());
            for (size_t i = 0; i < fed.size(); ++i) {
                const auto row = logits.begin() + std::ptrdiff_t(i * vocabulary);
                choices[i] = int32_t(std::max_element(row, row + std::ptrdiff_t(vocabulary)) - row);
            }
            return choices;
        },
        [&](int count) { keyValues.trim(count); },
        [&](int32_t token) { return onToken(token, text.add(tokenizer_->tokenBytes(token))); });
    lastDecoding_ = result;
    return generationEnd(result.end);
}

GenerationEnd generationEnd(PromptLookup::End end) {
    switch (end) {
        case PromptLookup::End::endToken:
            return GenerationEnd::endOfTurn;
        case PromptLookup::End::emitStopped:
            return GenerationEnd::stopped;
        case PromptLookup::End::budget:
            break;
    }
    return GenerationEnd::tokenBudget;
}

}  // namespace kessa

// What the rewriter needs of a loaded language model: chat input, tokens, a trimmable key-value cache,
// prefill and greedy generation. The Qwen3 runtime implements it; tests use scripted models.
// A model is used by one caller at a time (the rewriter serialises its work).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kessa {

// The keys and values of a prefix of tokens.
class TokenCache {
  public:
    virtual ~TokenCache() = default;
    // Positions held (those of the first layer).
    virtual int size() const = 0;
    virtual bool canTrim() const { return true; }
    // Drops the last `count` positions.
    virtual void trim(int count) = 0;
};

enum class GenerationEnd { endOfTurn, tokenBudget, stopped };

class LanguageModel {
  public:
    virtual ~LanguageModel() = default;

    // The tokens of the chat rendering of one system and one user message, ready for the answer.
    virtual std::vector<int32_t> chatTokens(const std::string& system, const std::string& user) = 0;
    // Text to tokens, with nothing added around it.
    virtual std::vector<int32_t> encode(const std::string& text) = 0;
    virtual std::optional<int32_t> tokenId(const std::string& token) = 0;
    virtual std::unique_ptr<TokenCache> newCache() = 0;
    // Processes the tokens into the cache.
    virtual void prefill(const std::vector<int32_t>& tokens, TokenCache& cache) = 0;
    // Processes the tokens, then draws at most `maxTokens` tokens greedily, handing each one and its
    // text (whole characters only) to `onToken`, which returns false to stop.
    using TokenSink = std::function<bool(int32_t token, const std::string& text)>;
    virtual GenerationEnd generate(const std::vector<int32_t>& tokens, TokenCache& cache, int maxTokens,
                                   const TokenSink& onToken) = 0;
};

// Shortens a cache to `wanted` positions and gives how many it holds afterwards (at most `wanted`);
// a missing cache holds none.
int rollBack(TokenCache* cache, int wanted);

}  // namespace kessa

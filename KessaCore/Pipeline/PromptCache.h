// The rule of prefix reuse for a language model's stored key-value cache.
#pragma once

#include <cstdint>
#include <vector>

namespace kessa::PromptCache {

// How many leading tokens of `fresh` may be taken from a cache that holds `cached`: their common
// prefix, but never the whole new prompt, since generation needs the model's output for its last token.
int reusableTokens(const std::vector<int32_t>& cached, const std::vector<int32_t>& fresh);

}  // namespace kessa::PromptCache

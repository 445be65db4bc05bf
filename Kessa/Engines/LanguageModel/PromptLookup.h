// Greedy decoding that guesses ahead. A rewrite copies most of its input, so the tokens that followed
// the last few tokens the last time they occurred are a good guess of what comes next: each step feeds
// the last token and such a draft, and keeps the draft up to the first token the model would not have
// chosen. The tokens drawn are exactly those of one token at a time; only the number of steps differs.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace kessa {

struct PromptLookup {
    // The longest run of last tokens looked for, and the most tokens a draft holds: a pass over a few
    // tokens reads the weights once, as one token's does, but each further token adds its arithmetic,
    // which on four AVX2 cores is near the weights' reading time by four or five tokens.
    static constexpr int kLongestMatch = 4;
    static constexpr int kMostDrafted = 3;

    // The tokens that followed an earlier occurrence of the context's longest recurring last run (of
    // kLongestMatch tokens down to one), at most `most` of them: the latest occurrence followed by
    // `most` tokens, else the earliest. None when no run recurs.
    static std::vector<int32_t> draft(const std::vector<int32_t>& context, int most);

    // Feeds the tokens to the model (after everything fed before) and gives the greedy choice after
    // each of them.
    using Step = std::function<std::vector<int32_t>(const std::vector<int32_t>& tokens)>;
    // Drops the last `count` tokens fed.
    using Trim = std::function<void(int count)>;
    // Takes a drawn token; false stops the decoding.
    using Emit = std::function<bool(int32_t token)>;
    enum class End { emitStopped, endToken, budget };
    struct Result {
        End end = End::budget;
        int steps = 0;                  // calls of `step`
        int drawn = 0;                  // tokens handed to `emit`
        int drafted = 0, accepted = 0;  // draft tokens fed, and those the model chose too
    };
    // Draws at most `maxTokens` tokens, the first being `first` (the choice after the prompt); `context`
    // is what the drafts are looked up in (the prompt's tokens). Stops before an end token. Afterwards
    // the model holds what one token at a time would leave: the prompt and every drawn token after which
    // it chose again.
    static Result decode(std::vector<int32_t> context, int32_t first, int maxTokens,
                         const std::vector<int32_t>& endTokens, const Step& step, const Trim& trim,
                         const Emit& emit, int mostDrafted = kMostDrafted);
};

}  // namespace kessa

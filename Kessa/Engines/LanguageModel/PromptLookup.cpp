#include "Kessa/Engines/LanguageModel/PromptLookup.h"

#include <algorithm>

namespace kessa {

std::vector<int32_t> PromptLookup::draft(const std::vector<int32_t>& context, int most) {
    const int size = int(context.size());
    if (most <= 0) return {};
    for (int run = std::min(kLongestMatch, size - 1); run >= 1; --run) {
        const auto tail = context.end() - run;
        // The latest earlier occurrence that is followed by a whole draft, else the earliest, which is
        // followed by the most.
        int found = -1;
        for (int start = size - run - 1; start >= 0; --start) {
            if (!std::equal(tail, context.end(), context.begin() + start)) continue;
            found = start;
            if (start + run + most <= size) break;
        }
        if (found < 0) continue;
        const int from = found + run, to = std::min(size, from + most);
        return {context.begin() + from, context.begin() + to};
    }
    return {};
}

PromptLookup::Result PromptLookup::decode(std::vector<int32_t> context, int32_t first, int maxTokens,
                                          const std::vector<int32_t>& endTokens, const Step& step,
                                          const Trim& trim, const Emit& emit, int mostDrafted) {
    auto isEnd = [&](int32_t token) {
        return std::find(endTokens.begin(), endTokens.end(), token) != endTokens.end();
    };
    Result result;
    if (maxTokens <= 0) return result;
    int32_t pending = first;  // chosen, not yet drawn
    for (;;) {
        if (isEnd(pending)) {
            result.end = End::endToken;
            return result;
        }
        ++result.drawn;
        if (!emit(pending)) {
            result.end = End::emitStopped;
            return result;
        }
        if (result.drawn == maxTokens) return result;
        context.push_back(pending);
        // No draft longer than the budget can use: every accepted token is drawn.
        std::vector<int32_t> fed{pending};
        const std::vector<int32_t> guess =
            draft(context, std::min(mostDrafted, maxTokens - result.drawn - 1));
        fed.insert(fed.end(), guess.begin(), guess.end());
        const std::vector<int32_t> choices = step(fed);
        ++result.steps;
        int accepted = 0;
        while (accepted < int(guess.size()) && guess[size_t(accepted)] == choices[size_t(accepted)])
            ++accepted;
        result.drafted += int(guess.size());
        result.accepted += accepted;
        if (accepted < int(guess.size())) trim(int(guess.size()) - accepted);
        // Each accepted draft token is a choice already fed, as one token at a time would have fed it.
        for (int i = 0; i < accepted; ++i) {
            const int32_t token = choices[size_t(i)];
            // One token at a time would not have fed what follows this one.
            const int unfed = accepted - i;
            if (isEnd(token)) {
                trim(unfed);
                result.end = End::endToken;
                return result;
            }
            ++result.drawn;
            if (!emit(token)) {
                trim(unfed);
                result.end = End::emitStopped;
                return result;
            }
            context.push_back(token);
        }
        pending = choices[size_t(accepted)];
    }
}

}  // namespace kessa

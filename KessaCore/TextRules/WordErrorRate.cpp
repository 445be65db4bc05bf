#include "KessaCore/TextRules/WordErrorRate.h"

#include <unordered_map>

#include "KessaCore/TextRules/Cleanup.h"
#include "KessaCore/TextRules/WordChunks.h"

namespace kessa {

std::pair<std::vector<uint32_t>, std::vector<uint32_t>> numberedAlike(const std::vector<std::string>& a,
                                                                      const std::vector<std::string>& b) {
    std::unordered_map<std::string_view, uint32_t> numbers;
    numbers.reserve(a.size() + b.size());
    auto numbered = [&](const std::vector<std::string>& texts) {
        std::vector<uint32_t> result;
        result.reserve(texts.size());
        for (const std::string& text : texts)
            result.push_back(numbers.emplace(text, static_cast<uint32_t>(numbers.size())).first->second);
        return result;
    };
    std::vector<uint32_t> first = numbered(a);
    return {std::move(first), numbered(b)};
}

namespace WordErrorRate {

std::vector<std::string> words(std::string_view text, bool droppingFillers) {
    std::vector<std::string> keys;
    for (const Chunk& chunk : Chunks::split(text)) {
        if (!chunk.isWord()) continue;
        std::string key = chunk.key();
        if (droppingFillers && Cleanup::isFiller(key)) continue;
        keys.push_back(std::move(key));
    }
    return keys;
}

double rate(std::string_view reference, std::string_view hypothesis, bool droppingFillers) {
    std::vector<std::string> expected = words(reference, droppingFillers);
    std::vector<std::string> produced = words(hypothesis, droppingFillers);
    if (expected.empty()) return produced.empty() ? 0.0 : 1.0;
    auto [expectedNumbers, producedNumbers] = numberedAlike(expected, produced);
    return static_cast<double>(editDistance(expectedNumbers, producedNumbers)) /
           static_cast<double>(expected.size());
}

}  // namespace WordErrorRate
}  // namespace kessa

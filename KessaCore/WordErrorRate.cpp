#include "KessaCore/WordErrorRate.h"

#include "KessaCore/Cleanup.h"
#include "KessaCore/WordChunks.h"

namespace kessa::WordErrorRate {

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
    return static_cast<double>(editDistance(expected, produced)) / static_cast<double>(expected.size());
}

}  // namespace kessa::WordErrorRate

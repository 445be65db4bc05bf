// The clean-up of a transcript: fillers and stumbled repeats go while sentence punctuation and
// capitals stay sound, then the user's fixed replacements apply as whole words. Pure; thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "KessaCore/Model/Replacement.h"

namespace kessa::Cleanup {

// Filler sounds, compared against a chunk's key ("um", "euh", …).
const std::unordered_set<std::string_view>& fillers();
// Short words whose immediate repeat is a stumble ("the the").
const std::unordered_set<std::string_view>& stumbleWords();
inline bool isFiller(std::string_view key) {
    return fillers().contains(key);
}

// Fillers, then stumbles, then the replacements: longest spoken form first, whole words in any
// letter case, the written form inserted literally.
std::string apply(std::string_view text, const std::vector<Replacement>& replacements);

}  // namespace kessa::Cleanup

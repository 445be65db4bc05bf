// Picks the nouns and names of the texts shown in the front window, leaving out short, letterless
// and very common words. Pure; never fails.
#pragma once

#include <string>
#include <vector>

#include "KessaCore/TextRules/Tagger.h"

namespace kessa::ScreenWords {

struct Found {
    std::vector<std::string> words;  // in order of first occurrence, in that occurrence's letter case
    std::vector<std::string> names;  // the words tagged as personal, place or organisation names

    bool operator==(const Found&) const = default;
};

Found find(const std::vector<std::string>& texts);
Found find(const std::vector<std::string>& texts, const Tagger& tagger);

}  // namespace kessa::ScreenWords

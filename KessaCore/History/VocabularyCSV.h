// Reads an imported vocabulary file: one word per line, or comma-separated spoken and written forms,
// with an optional header line. Never fails: every line gives a word, a replacement, or nothing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "KessaCore/Model/Replacement.h"

namespace kessa {

struct VocabularyCSV {
    struct Result {
        std::vector<std::string> words;         // trimmed, in file order, duplicates kept
        std::vector<Replacement> replacements;  // from the lines with a non-empty second field

        bool operator==(const Result&) const = default;
    };

    static Result parse(std::string_view text);
};

}  // namespace kessa

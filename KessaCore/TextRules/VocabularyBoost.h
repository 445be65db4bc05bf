// The boost terms handed to the recogniser (the user's vocabulary, then a few screen names), and
// the conservative application of the keyword booster's proposals to a transcript. Pure.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "KessaCore/TextRules/Substitution.h"

namespace kessa::VocabularyBoost {

// The most screen names among the boost terms.
inline constexpr size_t kMostScreenNames = 20;

// A half-open range of word indices among the transcript's whitespace-separated words.
struct WordRange {
    size_t lowerBound = 0;
    size_t upperBound = 0;

    bool operator==(const WordRange&) const = default;
};

// The booster's guess that some words of the transcript were meant to be a term.
struct Proposal {
    std::string span;  // the transcript's text over the words, edge punctuation included
    std::string term;  // the vocabulary term or screen name to put in its place
    WordRange words;

    bool operator==(const Proposal&) const = default;
};

struct Result {
    std::string text;
    std::vector<Substitution> substitutions;  // in text order

    bool operator==(const Result&) const = default;
};

// Trimmed, de-duplicated ignoring case across both lists: the vocabulary, then at most
// kMostScreenNames of the remaining names.
std::vector<std::string> terms(const std::vector<std::string>& vocabulary,
                               const std::vector<std::string>& names);

// Applies each proposal whose span reads exactly as the text and that either only changes letter
// case and punctuation or shares no word with its term; overlapping proposals after the first are
// skipped. A term with a vocabulary entry equal to it ignoring case is a vocabulary substitution,
// any other a screen one.
Result apply(const std::vector<Proposal>& proposals, std::string_view text,
             const std::vector<std::string>& vocabulary);

}  // namespace kessa::VocabularyBoost

#include "KessaCore/TextRules/VocabularyBoost.h"

#include <algorithm>
#include <unordered_set>

#include "KessaCore/Base/Unicode.h"

namespace kessa::VocabularyBoost {
namespace {

struct TextRange {
    size_t begin, end;
};

// The maximal runs of non-whitespace, in text order.
std::vector<TextRange> wordRanges(std::string_view text) {
    std::vector<TextRange> ranges;
    bool inWord = false;
    for (size_t i = 0; i < text.size();) {
        size_t start = i;
        bool isSpace = unicode::isWhiteSpace(unicode::nextScalar(text, i));
        if (!isSpace && !inWord) ranges.push_back({start, start});
        if (!isSpace) ranges.back().end = i;
        inWord = !isSpace;
    }
    return ranges;
}

// Lower-cased, cut at every character that is neither a letter nor a number.
std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> result;
    std::string current;
    unicode::forEachCharacter(unicode::lowercasedNfc(text), [&](std::string_view character) {
        if (unicode::isLetterOrNumberCharacter(character)) {
            current += character;
        } else if (!current.empty()) {
            result.push_back(std::move(current));
            current.clear();
        }
    });
    if (!current.empty()) result.push_back(std::move(current));
    return result;
}

bool holdsApostrophe(std::string_view text) {
    return text.find('\'') != std::string_view::npos || text.find("\u2019") != std::string_view::npos;
}

bool accepts(std::string_view span, std::string_view term) {
    if (holdsApostrophe(span) && !holdsApostrophe(term)) return false;  // "I'm" never becomes a term
    std::vector<std::string> heard = words(span), meant = words(term);
    if (heard.empty() || meant.empty()) return false;
    if (heard == meant) return true;
    std::unordered_set<std::string> heardSet(heard.begin(), heard.end());
    return std::none_of(meant.begin(), meant.end(),
                        [&](const std::string& word) { return heardSet.contains(word); });
}

struct Applied {
    TextRange range;
    std::string original;
    std::string term;
    std::string replacement;
};

// Cuts a span into the characters before its first letter or number, the heard text, and the rest.
Applied applied(TextRange range, std::string_view span, const std::string& term) {
    std::vector<std::string_view> characters = unicode::characters(span);
    size_t first = 0, last = characters.size();
    while (first < last && !unicode::isLetterOrNumberCharacter(characters[first])) ++first;
    while (last > first && !unicode::isLetterOrNumberCharacter(characters[last - 1])) --last;
    auto offset = [&](size_t index) {
        return index < characters.size() ? static_cast<size_t>(characters[index].data() - span.data())
                                         : span.size();
    };
    size_t heardBegin = offset(first), heardEnd = offset(last);
    return {range, std::string(span.substr(heardBegin, heardEnd - heardBegin)), term,
            std::string(span.substr(0, heardBegin)) + term + std::string(span.substr(heardEnd))};
}

void appendCleaned(const std::vector<std::string>& entries, std::unordered_set<std::string>& seen,
                   std::vector<std::string>& into, size_t most) {
    for (const std::string& entry : entries) {
        if (into.size() >= most) return;
        std::string_view kept = unicode::trimmed(entry, unicode::isWhiteSpace);
        if (kept.empty() || !seen.insert(unicode::lowercasedNfc(kept)).second) continue;
        into.emplace_back(kept);
    }
}

}  // namespace

std::vector<std::string> terms(const std::vector<std::string>& vocabulary,
                               const std::vector<std::string>& names) {
    std::unordered_set<std::string> seen;
    std::vector<std::string> cleaned;
    appendCleaned(vocabulary, seen, cleaned, SIZE_MAX);
    std::vector<std::string> screenNames;
    appendCleaned(names, seen, screenNames, kMostScreenNames);
    cleaned.insert(cleaned.end(), screenNames.begin(), screenNames.end());
    return cleaned;
}

Result apply(const std::vector<Proposal>& proposals, std::string_view text,
             const std::vector<std::string>& vocabulary) {
    std::vector<TextRange> ranges = wordRanges(text);
    std::vector<const Proposal*> ordered;
    for (const Proposal& proposal : proposals) ordered.push_back(&proposal);
    std::stable_sort(ordered.begin(), ordered.end(), [](const Proposal* a, const Proposal* b) {
        return a->words.lowerBound < b->words.lowerBound;
    });

    std::vector<Applied> applies;
    size_t nextFreeWord = 0;
    for (const Proposal* proposal : ordered) {
        const WordRange& words = proposal->words;
        if (words.lowerBound >= words.upperBound || words.lowerBound < nextFreeWord ||
            words.upperBound > ranges.size())
            continue;
        TextRange range{ranges[words.lowerBound].begin, ranges[words.upperBound - 1].end};
        std::string_view span = text.substr(range.begin, range.end - range.begin);
        if (span != proposal->span || !accepts(span, proposal->term)) continue;
        applies.push_back(applied(range, span, proposal->term));
        nextFreeWord = words.upperBound;
    }

    Result result{std::string(text), {}};
    for (auto applied = applies.rbegin(); applied != applies.rend(); ++applied)
        result.text.replace(applied->range.begin, applied->range.end - applied->range.begin,
                            applied->replacement);
    for (const Applied& applied : applies) {
        if (applied.original == applied.term) continue;
        bool fromVocabulary = std::any_of(
            vocabulary.begin(), vocabulary.end(),
            [&](const std::string& entry) { return unicode::equalsIgnoringCase(entry, applied.term); });
        result.substitutions.push_back(
            {applied.original, applied.term,
             fromVocabulary ? Substitution::Source::vocabulary : Substitution::Source::screen});
    }
    return result;
}

}  // namespace kessa::VocabularyBoost

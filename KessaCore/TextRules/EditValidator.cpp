#include "KessaCore/TextRules/EditValidator.h"

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "KessaCore/TextRules/Cleanup.h"
#include "KessaCore/TextRules/EditBlocks.h"
#include "KessaCore/Base/Unicode.h"
#include "KessaCore/TextRules/WordChunks.h"
#include "KessaCore/TextRules/WordErrorRate.h"

namespace kessa::EditValidator {
namespace {

constexpr size_t kMostSubstitutedWords = 3;
constexpr double kMostScreenChangedShare = 0.2;

std::string inQuotes(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

bool isProsePunctuation(std::string_view character) {
    static constexpr std::array<std::string_view, 13> kProsePunctuation = {
        ".", ",", "?", "!", "'", "\"", ":", "-", "\u2019", "\u2018", "\u201C", "\u201D", "\u2026"};
    return std::find(kProsePunctuation.begin(), kProsePunctuation.end(), character) !=
           kProsePunctuation.end();
}

bool isLineBreak(UChar32 scalar) {
    return (scalar >= 0x0A && scalar <= 0x0D) || scalar == 0x85 || scalar == 0x2028 || scalar == 0x2029;
}

// One word chunk with the forms the rules compare, computed once.
struct Word {
    Chunk chunk;
    std::string key;
    std::string compareKey;
    bool isProtected = false;
};

std::vector<Word> wordsOf(const std::vector<Chunk>& chunks) {
    std::vector<Word> words;
    for (const Chunk& chunk : chunks) {
        if (!chunk.isWord()) continue;
        Word word{chunk, chunk.key(), {}, false};
        word.isProtected = ProtectedWords::isProtectedKey(word.key);
        word.compareKey = word.isProtected ? chunk.literal() : word.key;
        words.push_back(std::move(word));
    }
    return words;
}

std::optional<std::string> newSymbol(std::string_view original, std::string_view candidate,
                                     bool allowLineBreaks) {
    std::unordered_map<std::string, int> remaining;
    unicode::forEachCharacter(original, [&](std::string_view character) {
        if (!isFree(character, allowLineBreaks)) ++remaining[unicode::nfc(character)];
    });
    std::optional<std::string> found;
    unicode::forEachCharacter(candidate, [&](std::string_view character) {
        if (found || isFree(character, allowLineBreaks)) return;
        auto entry = remaining.find(unicode::nfc(character));
        if (entry == remaining.end() || entry->second == 0)
            found = std::string(character);
        else
            --entry->second;
    });
    return found;
}

bool isCapitals(std::string_view text) {
    return unicode::containsScalar(text, unicode::isLetter) &&
           unicode::nfc(unicode::uppercased(text)) == unicode::nfc(text);
}

size_t letterCount(std::string_view text) {
    size_t count = 0;
    unicode::forEachCharacter(text, [&](std::string_view character) {
        if (unicode::isLetterCharacter(character)) ++count;
    });
    return count;
}

size_t newCapitalRun(const std::vector<Word>& before, const std::vector<Word>& after,
                     const std::vector<std::string>& vocabulary) {
    std::unordered_set<std::string> known;
    for (const std::string& entry : vocabulary) {
        for (size_t start = 0; start <= entry.size();) {
            size_t space = std::min(entry.find(' ', start), entry.size());
            std::string_view part = std::string_view(entry).substr(start, space - start);
            if (isCapitals(part)) known.insert(unicode::lowercasedNfc(part));
            start = space + 1;
        }
    }
    for (const Word& word : before)
        if (isCapitals(word.chunk.core)) known.insert(word.key);

    size_t run = 0, longest = 0;
    for (const Word& word : after) {
        size_t letters = letterCount(word.chunk.core);
        if (letters == 0) continue;
        bool isNew = isCapitals(word.chunk.core) && !known.contains(word.key);
        if (letters >= 2)
            run = isNew ? run + 1 : 0;
        else
            run = (isNew && run > 0) ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

std::string edgeSymbols(const std::string& part) {
    std::string symbols;
    unicode::forEachCharacter(part, [&](std::string_view character) {
        if (!isFree(character, false)) symbols += character;
    });
    return symbols;
}

// Where the symbols at word edges stand: "<key>#<occurrence>:<leading>|<trailing>", or
// "after <last word tag>:…" for a chunk without a word.
std::vector<std::string> symbolPlacement(std::string_view text) {
    std::vector<std::string> placements;
    std::unordered_map<std::string, int> occurrences;
    std::string lastWordTag;
    for (const Chunk& chunk : Chunks::split(text)) {
        std::string edges = edgeSymbols(chunk.leading) + "|" + edgeSymbols(chunk.trailing);
        bool isWord = chunk.isWord();
        std::string tag;
        if (isWord) {
            std::string key = chunk.key();
            tag = key + "#" + std::to_string(++occurrences[key]);
        }
        if (edges != "|") placements.push_back((isWord ? tag : "after " + lastWordTag) + ":" + edges);
        if (isWord) lastWordTag = std::move(tag);
    }
    return placements;
}

Validation transform(const std::vector<Word>& before, const std::vector<Word>& after) {
    std::unordered_set<std::string> kept;
    size_t negationsAfter = 0, negationsBefore = 0;
    for (const Word& word : after) {
        kept.insert(word.compareKey);
        if (ProtectedWords::isNegationKey(word.key)) ++negationsAfter;
    }
    for (const Word& word : before) {
        bool isNegation = ProtectedWords::isNegationKey(word.key);
        if (isNegation) ++negationsBefore;
        if (word.isProtected && !isNegation && !kept.contains(word.compareKey))
            return Validation::rejected("lost " + inQuotes(word.chunk.core));
    }
    if (negationsAfter < negationsBefore) return Validation::rejected("lost a negation");
    return Validation::accepted();
}

// Dropping one copy of a phrase said twice in a row.
bool isRepeatedRun(const std::vector<size_t>& run, const std::vector<Word>& words) {
    if (run.empty()) return false;
    const size_t n = run.size(), first = run.front();
    if (run.back() - first + 1 != n) return false;
    auto sameKeys = [&](size_t otherStart) {
        for (size_t k = 0; k < n; ++k)
            if (words[otherStart + k].key != words[first + k].key) return false;
        return true;
    };
    return (first >= n && sameKeys(first - n)) || (first + 2 * n <= words.size() && sameKeys(first + n));
}

bool isHarmlessDeletion(size_t index, const std::vector<Word>& words) {
    const std::string& key = words[index].key;
    return Cleanup::isFiller(key) || (index > 0 && words[index - 1].key == key) ||
           (index + 1 < words.size() && words[index + 1].key == key);
}

std::string joinedCores(const std::vector<size_t>& indices, const std::vector<Word>& words) {
    std::string joined;
    for (size_t index : indices) {
        if (!joined.empty()) joined += ' ';
        joined += words[index].chunk.core;
    }
    return joined;
}

std::vector<std::string> letters(std::string_view text) {
    std::vector<std::string> result;
    std::string lower = unicode::lowercasedNfc(text);
    unicode::forEachCharacter(lower, [&](std::string_view character) {
        if (unicode::isLetterOrNumberCharacter(character)) result.emplace_back(character);
    });
    return result;
}

bool containsIgnoringCase(const std::vector<std::string>& entries, std::string_view text) {
    return std::any_of(entries.begin(), entries.end(),
                       [&](const std::string& entry) { return unicode::equalsIgnoringCase(entry, text); });
}

std::optional<Substitution> substitution(const std::vector<size_t>& removed, const std::vector<Word>& before,
                                         const std::vector<size_t>& added, const std::vector<Word>& after,
                                         const std::vector<std::string>& vocabulary,
                                         const std::vector<std::string>& screenWords) {
    if (removed.size() > kMostSubstitutedWords || added.size() > kMostSubstitutedWords) return std::nullopt;
    std::string replacement = joinedCores(added, after);
    std::string heard = joinedCores(removed, before);
    Substitution::Source source;
    if (containsIgnoringCase(vocabulary, replacement))
        source = Substitution::Source::vocabulary;
    else if (containsIgnoringCase(screenWords, replacement))
        source = Substitution::Source::screen;
    else
        return std::nullopt;
    std::vector<std::string> a = letters(heard), b = letters(replacement);
    int64_t longer = static_cast<int64_t>(std::max(a.size(), b.size()));
    int64_t limit = std::max<int64_t>(2, (longer + 1) / 2);
    if (editDistance(a, b) > limit) return std::nullopt;
    return Substitution{std::move(heard), std::move(replacement), source};
}

Validation strict(const std::vector<Word>& before, const std::vector<Word>& after,
                  const std::vector<std::string>& vocabulary, const std::vector<std::string>& screenWords) {
    std::vector<std::string> beforeKeys, afterKeys;
    for (const Word& word : before) beforeKeys.push_back(word.compareKey);
    for (const Word& word : after) afterKeys.push_back(word.compareKey);

    size_t changedWords = 0;
    std::vector<Substitution> substitutions;
    for (const EditBlocks::Block& block : EditBlocks::align(beforeKeys, afterKeys)) {
        for (size_t index : block.removed)
            if (before[index].isProtected)
                return Validation::rejected("changed " + inQuotes(before[index].chunk.literal()));

        std::vector<size_t> counting;
        if (!isRepeatedRun(block.removed, before))
            for (size_t index : block.removed)
                if (!isHarmlessDeletion(index, before)) counting.push_back(index);

        if (!block.added.empty()) {
            if (counting.empty())
                return Validation::rejected("added " + inQuotes(joinedCores(block.added, after)));
            std::optional<Substitution> found =
                substitution(counting, before, block.added, after, vocabulary, screenWords);
            if (!found)
                return Validation::rejected("replaced " + inQuotes(joinedCores(counting, before)) + " with " +
                                            inQuotes(joinedCores(block.added, after)));
            if (found->source == Substitution::Source::screen) changedWords += counting.size();
            substitutions.push_back(std::move(*found));
        } else if (!counting.empty()) {
            return Validation::rejected("removed " + inQuotes(before[counting.front()].chunk.core));
        }
    }
    if (!before.empty() &&
        static_cast<double>(changedWords) / static_cast<double>(before.size()) > kMostScreenChangedShare)
        return Validation::rejected("changed too many words");
    return Validation::accepted(std::move(substitutions));
}

}  // namespace

bool isFree(std::string_view character, bool allowLineBreaks) {
    UChar32 first = unicode::firstScalar(character);
    if (unicode::isLetterOrNumber(first) || character == " " || isProsePunctuation(character)) return true;
    return allowLineBreaks && isLineBreak(first);
}

Validation validate(std::string_view original, std::string_view candidate, ValidationPolicy policy,
                    const std::vector<std::string>& vocabulary, const std::vector<std::string>& screenWords) {
    const bool allowLineBreaks = policy == ValidationPolicy::transform;
    if (std::optional<std::string> symbol = newSymbol(original, candidate, allowLineBreaks))
        return Validation::rejected("added the symbol " + inQuotes(*symbol));

    std::vector<Word> before = wordsOf(Chunks::split(original));
    std::vector<Word> after = wordsOf(Chunks::split(candidate));
    if (newCapitalRun(before, after, vocabulary) > 2) return Validation::rejected("wrote words in capitals");

    if (policy == ValidationPolicy::transform) return transform(before, after);
    if (symbolPlacement(original) != symbolPlacement(candidate))
        return Validation::rejected("moved a symbol");
    return strict(before, after, vocabulary, screenWords);
}

}  // namespace kessa::EditValidator

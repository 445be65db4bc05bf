#include "KessaCore/TextRules/Cleanup.h"

#include <unicode/regex.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "KessaCore/Base/Unicode.h"
#include "KessaCore/TextRules/WordChunks.h"

namespace kessa::Cleanup {

const std::unordered_set<std::string_view>& fillers() {
    static const std::unordered_set<std::string_view> kFillers = {
        "um", "umm", "uh", "uhh", "uhm", "erm", "er", "ah", "hmm", "hm", "mm", "mhm", "euh", "heu", "bah"};
    return kFillers;
}

const std::unordered_set<std::string_view>& stumbleWords() {
    static const std::unordered_set<std::string_view> kStumbleWords = {
        "i",  "the",  "a",    "an", "to",  "and", "so", "we", "you", "it", "is", "but", "of", "in",
        "my", "this", "they", "he", "she", "je",  "le", "la", "les", "et", "de", "on",  "il", "elle"};
    return kStumbleWords;
}

namespace {

using Predicate = std::function<bool(const std::vector<std::string>& keys, size_t index)>;

bool startsWithUpperCaseLetter(std::string_view core) {
    UChar32 first = unicode::firstScalar(core);
    return unicode::isLetter(first) && u_isUUppercase(first);
}

void capitaliseFirstCharacter(std::string& core) {
    std::vector<std::string_view> characters = unicode::characters(core);
    if (characters.empty()) return;
    size_t length = characters.front().size();
    core.replace(0, length, unicode::uppercased(characters.front()));
}

void removeSentenceCommas(std::string& trailing) {
    std::erase_if(trailing, [](char c) { return c == ',' || c == ';' || c == ':'; });
}

// Drops the chunks the predicate picks; a dropped sentence end moves to the last kept chunk and a
// dropped capitalised sentence start passes its capital on.
std::vector<Chunk> remove(const std::vector<Chunk>& chunks, const Predicate& removes) {
    std::vector<std::string> keys;
    keys.reserve(chunks.size());
    for (const Chunk& chunk : chunks) keys.push_back(chunk.key());

    std::vector<Chunk> kept;
    kept.reserve(chunks.size());
    bool capitaliseNext = false;
    for (size_t index = 0; index < chunks.size(); ++index) {
        const Chunk& chunk = chunks[index];
        bool startsSentence = kept.empty() || kept.back().endsSentence();
        if (removes(keys, index)) {
            if (chunk.endsSentence() && !kept.empty() && !kept.back().endsSentence()) {
                Chunk& last = kept.back();
                removeSentenceCommas(last.trailing);
                for (char c : chunk.trailing)
                    if (c == '.' || c == '!' || c == '?') last.trailing += c;
            }
            if (startsSentence && startsWithUpperCaseLetter(chunk.core)) capitaliseNext = true;
            continue;
        }
        Chunk copy = chunk;
        if (capitaliseNext && !copy.core.empty()) {
            capitaliseFirstCharacter(copy.core);
            capitaliseNext = false;
        }
        kept.push_back(std::move(copy));
    }
    return kept;
}

// "(?<![\p{L}\p{N}])" + literal + "(?![\p{L}\p{N}])", case-insensitive; null when it cannot compile.
std::shared_ptr<const icu::RegexPattern> compileWholeWords(const std::string& from) {
    std::string pattern = "(?<![\\p{L}\\p{N}])";
    for (char c : from) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80 && !std::isalnum(byte) && byte != ' ') pattern += '\\';
        pattern += c;
    }
    pattern += "(?![\\p{L}\\p{N}])";
    UParseError parseError;
    UErrorCode status = U_ZERO_ERROR;
    std::shared_ptr<const icu::RegexPattern> compiled(
        icu::RegexPattern::compile(unicode::toUnicode(pattern), UREGEX_CASE_INSENSITIVE, parseError, status));
    return U_SUCCESS(status) ? compiled : nullptr;
}

// The patterns of the user's replacements change rarely; each is compiled once and shared.
std::shared_ptr<const icu::RegexPattern> wholeWordsPattern(const std::string& from) {
    static constexpr size_t kMostCachedPatterns = 4096;
    static std::mutex mutex;
    static std::unordered_map<std::string, std::shared_ptr<const icu::RegexPattern>> cache;
    std::lock_guard lock(mutex);
    auto found = cache.find(from);
    if (found != cache.end()) return found->second;
    if (cache.size() >= kMostCachedPatterns) cache.clear();
    return cache.emplace(from, compileWholeWords(from)).first->second;
}

// A replacement text in which "$" and "\" stand for themselves.
icu::UnicodeString literalReplacement(std::string_view to) {
    std::string escaped;
    escaped.reserve(to.size());
    for (char c : to) {
        if (c == '$' || c == '\\') escaped += '\\';
        escaped += c;
    }
    return unicode::toUnicode(escaped);
}

std::string replace(std::string_view text, const std::vector<Replacement>& replacements) {
    if (replacements.empty()) return std::string(text);
    std::vector<std::pair<size_t, const Replacement*>> ordered;
    ordered.reserve(replacements.size());
    for (const Replacement& replacement : replacements)
        ordered.emplace_back(unicode::characterCount(replacement.from), &replacement);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });

    icu::UnicodeString running = unicode::toUnicode(text);
    for (const auto& [length, replacement] : ordered) {
        std::string from(unicode::trimmed(replacement->from, unicode::isSpaceWithoutLineBreak));
        if (from.empty()) continue;
        std::shared_ptr<const icu::RegexPattern> pattern = wholeWordsPattern(from);
        if (!pattern) continue;
        UErrorCode status = U_ZERO_ERROR;
        icu::UnicodeString replaced;
        {
            std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(running, status));
            if (U_FAILURE(status)) continue;
            replaced = matcher->replaceAll(literalReplacement(replacement->to), status);
        }
        if (U_SUCCESS(status)) running = std::move(replaced);
    }
    return unicode::toUtf8(running);
}

}  // namespace

std::string apply(std::string_view text, const std::vector<Replacement>& replacements) {
    std::vector<Chunk> chunks = Chunks::split(text);
    chunks = remove(chunks,
                    [](const std::vector<std::string>& keys, size_t index) { return isFiller(keys[index]); });
    chunks = remove(chunks, [](const std::vector<std::string>& keys, size_t index) {
        return index + 1 < keys.size() && stumbleWords().contains(keys[index]) &&
               keys[index] == keys[index + 1];
    });
    return replace(Chunks::join(chunks), replacements);
}

}  // namespace kessa::Cleanup

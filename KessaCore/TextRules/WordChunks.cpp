#include "KessaCore/TextRules/WordChunks.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "KessaCore/Base/Unicode.h"

namespace kessa {
namespace {

constexpr std::string_view kRightSingleQuote = "\u2019";

std::string foldApostrophes(std::string text) {
    for (size_t at = text.find(kRightSingleQuote); at != std::string::npos;
         at = text.find(kRightSingleQuote, at + 1))
        text.replace(at, kRightSingleQuote.size(), "'");
    return text;
}

bool isOpening(std::string_view character) {
    static constexpr std::array<std::string_view, 7> kOpening = {"\"", "'",      "(",     "[",
                                                                 "{",  "\u201C", "\u2018"};
    return std::find(kOpening.begin(), kOpening.end(), character) != kOpening.end();
}

bool isClosing(std::string_view character) {
    static constexpr std::array<std::string_view, 14> kClosing = {
        ".", ",", "!", "?", ":", ";", "\"", "'", ")", "]", "}", "\u201D", "\u2019", "\u2026"};
    return std::find(kClosing.begin(), kClosing.end(), character) != kClosing.end();
}

}  // namespace

std::string Chunk::key() const {
    return foldApostrophes(unicode::lowercasedNfc(core));
}

std::string Chunk::literal() const {
    std::string whole = text();
    std::vector<std::string_view> characters = unicode::characters(whole);
    size_t first = 0, last = characters.size();
    while (first < last && isOpening(characters[first])) ++first;
    while (last > first && isClosing(characters[last - 1])) --last;
    if (first == last) return {};
    size_t begin = static_cast<size_t>(characters[first].data() - whole.data());
    size_t end =
        static_cast<size_t>(characters[last - 1].data() + characters[last - 1].size() - whole.data());
    return unicode::lowercasedNfc(std::string_view(whole).substr(begin, end - begin));
}

std::string Chunk::compareKey() const {
    return ProtectedWords::isProtected(*this) ? literal() : key();
}

bool Chunk::isWord() const {
    return unicode::containsScalar(core, unicode::isLetterOrNumber);
}

bool Chunk::endsSentence() const {
    return trailing.find_first_of(".!?") != std::string::npos;
}

bool Chunks::isEdge(char32_t scalar) {
    return unicode::isPunctuationOrSymbol(static_cast<UChar32>(scalar));
}

std::vector<Chunk> Chunks::split(std::string_view text) {
    std::vector<Chunk> chunks;
    size_t i = 0;
    while (i < text.size()) {
        // Skip whitespace; the piece runs to the next whitespace.
        size_t pieceStart = i;
        if (unicode::isWhiteSpace(unicode::nextScalar(text, i))) continue;
        size_t pieceEnd = i;
        while (pieceEnd < text.size()) {
            size_t next = pieceEnd;
            if (unicode::isWhiteSpace(unicode::nextScalar(text, next))) break;
            pieceEnd = next;
        }
        i = pieceEnd;
        std::string_view piece = text.substr(pieceStart, pieceEnd - pieceStart);

        size_t coreStart = 0;
        while (coreStart < piece.size()) {
            size_t next = coreStart;
            if (!Chunks::isEdge(static_cast<char32_t>(unicode::nextScalar(piece, next)))) break;
            coreStart = next;
        }
        Chunk chunk;
        if (coreStart == piece.size()) {
            chunk.leading = piece;
        } else {
            size_t coreEnd = piece.size();
            while (coreEnd > coreStart) {
                size_t previous = coreEnd;
                if (!Chunks::isEdge(static_cast<char32_t>(unicode::previousScalar(piece, previous)))) break;
                coreEnd = previous;
            }
            chunk.leading = piece.substr(0, coreStart);
            chunk.core = piece.substr(coreStart, coreEnd - coreStart);
            chunk.trailing = piece.substr(coreEnd);
        }
        chunks.push_back(std::move(chunk));
    }
    return chunks;
}

std::string Chunks::join(const std::vector<Chunk>& chunks) {
    std::string result;
    for (const Chunk& chunk : chunks) {
        if (&chunk != &chunks.front()) result += ' ';
        result += chunk.leading;
        result += chunk.core;
        result += chunk.trailing;
    }
    return result;
}

bool ProtectedWords::isNegationKey(std::string_view key) {
    static const std::unordered_set<std::string_view> kNegations = {
        "not",     "no", "never", "nobody", "nothing", "none",  "neither", "nor",  "cannot",
        "without", "ne", "pas",   "jamais", "rien",    "aucun", "aucune",  "sans", "non"};
    return kNegations.contains(key) || key.ends_with("n't") || key.starts_with("n'");
}

bool ProtectedWords::isNegation(const Chunk& chunk) {
    return isNegationKey(chunk.key());
}

bool ProtectedWords::isProtectedKey(std::string_view key) {
    return isNegationKey(key) || unicode::containsScalar(key, unicode::isNumber) ||
           key.find("://") != std::string_view::npos || key.starts_with("www.") ||
           (key.find('@') != std::string_view::npos && key.find('.') != std::string_view::npos);
}

bool ProtectedWords::isProtected(const Chunk& chunk) {
    return isProtectedKey(chunk.key());
}

}  // namespace kessa

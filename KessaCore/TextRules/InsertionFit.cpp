#include "KessaCore/TextRules/InsertionFit.h"

#include <unicode/uchar.h>

#include "KessaCore/Base/Unicode.h"

namespace kessa::InsertionFit {
namespace {

bool isLineBreak(UChar32 scalar) {
    return (scalar >= 0x0A && scalar <= 0x0D) || scalar == 0x85 || scalar == 0x2028 || scalar == 0x2029;
}

bool isStraightQuote(UChar32 scalar) {
    return scalar == '"' || scalar == '\'';
}

// Brackets and quotes that open, and the Spanish marks that open a question or an exclamation.
bool opens(UChar32 scalar) {
    const int8_t type = u_charType(scalar);
    return type == U_START_PUNCTUATION || type == U_INITIAL_PUNCTUATION || scalar == 0xBF || scalar == 0xA1;
}

bool closes(UChar32 scalar) {
    const int8_t type = u_charType(scalar);
    return type == U_END_PUNCTUATION || type == U_FINAL_PUNCTUATION;
}

bool endsSentence(UChar32 scalar) {
    switch (scalar) {
        case '.':
        case '!':
        case '?':
        case 0x2026:  // …
        case 0x3002:  // 。
        case 0xFF01:  // ！
        case 0xFF1F:  // ？
            return true;
        default:
            return false;
    }
}

// Punctuation that is written against the word before it.
bool attachesLeft(UChar32 scalar) {
    switch (scalar) {
        case ',':
        case ';':
        case ':':
        case '%':
            return true;
        default:
            return endsSentence(scalar) || closes(scalar);
    }
}

struct Before {
    bool wantsSpace = false;
    bool startsSentence = true;
};

Before read(std::string_view before) {
    Before state;
    if (before.empty()) return state;
    size_t end = before.size();
    const UChar32 last = unicode::previousScalar(before, end);
    if (unicode::isLetterOrNumber(last) || attachesLeft(last)) {
        state.wantsSpace = true;
    } else if (isStraightQuote(last) && end > 0) {
        // A closing quote follows what it closes; an opening one follows a space or an opener.
        size_t at = end;
        const UChar32 previous = unicode::previousScalar(before, at);
        state.wantsSpace = !unicode::isWhiteSpace(previous) && !opens(previous);
    }
    // The sentence the insertion continues: look past spaces, brackets and quotes.
    end = before.size();
    while (end > 0) {
        const size_t at = end;
        const UChar32 scalar = unicode::previousScalar(before, end);
        if (isLineBreak(scalar)) return state;
        if (unicode::isWhiteSpace(scalar) || opens(scalar) || closes(scalar) || isStraightQuote(scalar))
            continue;
        end = at;
        break;
    }
    if (end == 0) return state;
    state.startsSentence = endsSentence(unicode::previousScalar(before, end));
    return state;
}

bool isWordPart(UChar32 scalar) {
    return unicode::isLetterOrNumber(scalar) || u_charType(scalar) == U_NON_SPACING_MARK || scalar == '\'' ||
           scalar == 0x2019;
}

// "I" and its contractions are written so wherever they stand.
bool isFirstPerson(std::string_view word) {
    size_t offset = 0;
    if (unicode::nextScalar(word, offset) != 'I') return false;
    if (offset == word.size()) return true;
    const UChar32 second = unicode::nextScalar(word, offset);
    return second == '\'' || second == 0x2019;
}

// A capital past the first letter ("NASA", "iPhone", "McDonald"): the word is written as it is.
bool hasInnerCapital(std::string_view word) {
    size_t offset = 0;
    unicode::nextScalar(word, offset);
    while (offset < word.size()) {
        if (u_isupper(unicode::nextScalar(word, offset))) return true;
    }
    return false;
}

std::string encoded(UChar32 scalar) {
    return unicode::toUtf8(icu::UnicodeString(scalar));
}

}  // namespace

std::string fitted(std::string_view text, std::string_view before) {
    size_t start = 0;
    while (start < text.size()) {
        size_t next = start;
        if (!unicode::isSpaceWithoutLineBreak(unicode::nextScalar(text, next))) break;
        start = next;
    }
    if (start == text.size()) return std::string(text);
    const Before state = read(before);
    std::string rest(text.substr(start));

    size_t probe = 0;
    const UChar32 lead = unicode::nextScalar(rest, probe);
    const bool space = state.wantsSpace && !isLineBreak(lead) && !attachesLeft(lead);

    // The first word's first letter, past the brackets and quotes that open the text.
    size_t letterAt = 0;
    while (letterAt < rest.size()) {
        size_t next = letterAt;
        const UChar32 scalar = unicode::nextScalar(rest, next);
        if (!opens(scalar) && !isStraightQuote(scalar)) break;
        letterAt = next;
    }
    size_t wordEnd = letterAt;
    const UChar32 letter = letterAt < rest.size() ? unicode::nextScalar(rest, wordEnd) : U_SENTINEL;
    if (unicode::isLetter(letter)) {
        while (wordEnd < rest.size()) {
            size_t next = wordEnd;
            if (!isWordPart(unicode::nextScalar(rest, next))) break;
            wordEnd = next;
        }
        size_t letterEnd = letterAt;
        unicode::nextScalar(rest, letterEnd);
        const std::string_view word = std::string_view(rest).substr(letterAt, wordEnd - letterAt);
        UChar32 changed = letter;
        if (!hasInnerCapital(word)) {
            if (state.startsSentence) {
                changed = u_totitle(letter);
            } else if (!isFirstPerson(word)) {
                changed = u_tolower(letter);
            }
        }
        if (changed != letter) rest.replace(letterAt, letterEnd - letterAt, encoded(changed));
    }
    return space ? " " + rest : rest;
}

}  // namespace kessa::InsertionFit

// UTF-8 text helpers over ICU, shared by every text rule: conversion, case and accent folding,
// normalisation. All take and return UTF-8.
#pragma once

#include <unicode/umachine.h>
#include <unicode/unistr.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kessa::unicode {

icu::UnicodeString toUnicode(std::string_view utf8);
std::string toUtf8(const icu::UnicodeString& text);

std::string nfc(std::string_view text);
// Full lower-casing in the root locale.
std::string lowercased(std::string_view text);
// Case folding (for case-insensitive comparison).
std::string caseFolded(std::string_view text);
// NFD, marks removed, case folded: "Résumé" and "resume" fold alike.
std::string foldedForSearch(std::string_view text);
// Trimmed of white space and line breaks (the White_Space property: the space separators, U+0009 to
// U+000D, U+0085, U+2028 and U+2029) at both ends.
std::string trimmed(std::string_view text);

// Case-insensitive order: negative, zero or positive.
int compareIgnoringCase(std::string_view a, std::string_view b);
inline bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return compareIgnoringCase(a, b) == 0;
}

// Full upper-casing in the root locale ("ß" becomes "SS").
std::string uppercased(std::string_view text);

// Properties of one scalar. A letter is general category L; a number is any scalar with a numeric
// type (digits, vulgar fractions, roman numerals, numeric ideographs).
bool isWhiteSpace(UChar32 scalar);
bool isLetter(UChar32 scalar);
bool isNumber(UChar32 scalar);
inline bool isLetterOrNumber(UChar32 scalar) {
    return isLetter(scalar) || isNumber(scalar);
}
// General categories P* and S*.
bool isPunctuationOrSymbol(UChar32 scalar);
// Category Zs or the tab: whitespace that is not a line break.
bool isSpaceWithoutLineBreak(UChar32 scalar);

// Decodes the scalar at `offset` and moves `offset` past it; malformed bytes read as U+FFFD.
UChar32 nextScalar(std::string_view text, size_t& offset);
// Decodes the scalar that ends at `end` and moves `end` to its start.
UChar32 previousScalar(std::string_view text, size_t& end);
// The first scalar, or U_SENTINEL (-1) for an empty text.
UChar32 firstScalar(std::string_view text);
bool isAscii(std::string_view text);

// Calls `visit` with every user-perceived character (extended grapheme cluster), in order.
void forEachCharacter(std::string_view text, const std::function<void(std::string_view)>& visit);
std::vector<std::string_view> characters(std::string_view text);
size_t characterCount(std::string_view text);
// A character counts as a letter or a number by its first scalar.
inline bool isLetterOrNumberCharacter(std::string_view character) {
    return isLetterOrNumber(firstScalar(character));
}
inline bool isLetterCharacter(std::string_view character) {
    return isLetter(firstScalar(character));
}

// The text without the scalars at either end that `drops` accepts (for example isWhiteSpace).
std::string_view trimmed(std::string_view text, bool (*drops)(UChar32));
// Whether some scalar of the text is one that `matches` accepts (for example isLetter).
bool containsScalar(std::string_view text, bool (*matches)(UChar32));

// Lower-case, NFC form: two texts that read the same compare equal this way.
std::string lowercasedNfc(std::string_view text);

}  // namespace kessa::unicode

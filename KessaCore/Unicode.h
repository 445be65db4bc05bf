// UTF-8 text helpers over ICU, shared by every text rule: conversion, case and accent folding,
// normalisation. All take and return UTF-8.
#pragma once

#include <unicode/unistr.h>

#include <string>
#include <string_view>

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
// White space and line breaks: the space separators, U+0009 to U+000D, U+0085, U+2028 and U+2029.
bool isWhitespaceOrNewline(UChar32 c);
// Trimmed of white space and line breaks at both ends.
std::string trimmed(std::string_view text);

// Case-insensitive order: negative, zero or positive.
int compareIgnoringCase(std::string_view a, std::string_view b);
inline bool equalsIgnoringCase(std::string_view a, std::string_view b) { return compareIgnoringCase(a, b) == 0; }

}  // namespace kessa::unicode

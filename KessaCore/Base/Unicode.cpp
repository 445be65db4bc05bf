#include "KessaCore/Base/Unicode.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <memory>

namespace kessa::unicode {

icu::UnicodeString toUnicode(std::string_view utf8) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

std::string toUtf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

namespace {

icu::UnicodeString normalized(const icu::UnicodeString& text, const icu::Normalizer2* normalizer) {
    UErrorCode status = U_ZERO_ERROR;
    if (!normalizer) return text;
    icu::UnicodeString result = normalizer->normalize(text, status);
    return U_SUCCESS(status) ? result : text;
}

}  // namespace

std::string nfc(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    return toUtf8(normalized(toUnicode(text), icu::Normalizer2::getNFCInstance(status)));
}

std::string lowercased(std::string_view text) {
    icu::UnicodeString u = toUnicode(text);
    u.toLower(icu::Locale::getRoot());
    return toUtf8(u);
}

std::string caseFolded(std::string_view text) {
    icu::UnicodeString u = toUnicode(text);
    u.foldCase();
    return toUtf8(u);
}

std::string foldedForSearch(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString decomposed = normalized(toUnicode(text), icu::Normalizer2::getNFDInstance(status));
    icu::UnicodeString kept;
    for (int32_t i = 0; i < decomposed.length();) {
        UChar32 c = decomposed.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK) kept.append(c);
        i += U16_LENGTH(c);
    }
    kept.foldCase();
    return toUtf8(kept);
}

int compareIgnoringCase(std::string_view a, std::string_view b) {
    return toUnicode(a).caseCompare(toUnicode(b), U_FOLD_CASE_DEFAULT);
}

std::string uppercased(std::string_view text) {
    icu::UnicodeString u = toUnicode(text);
    u.toUpper(icu::Locale::getRoot());
    return toUtf8(u);
}

bool isWhiteSpace(UChar32 scalar) {
    return scalar >= 0 && u_isUWhiteSpace(scalar);
}

bool isLetter(UChar32 scalar) {
    return scalar >= 0 && (U_GET_GC_MASK(scalar) & U_GC_L_MASK) != 0;
}

bool isNumber(UChar32 scalar) {
    if (scalar < 0) return false;
    if (scalar < 0x80) return scalar >= '0' && scalar <= '9';
    return u_getIntPropertyValue(scalar, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isPunctuationOrSymbol(UChar32 scalar) {
    return scalar >= 0 && (U_GET_GC_MASK(scalar) & (U_GC_P_MASK | U_GC_S_MASK)) != 0;
}

bool isSpaceWithoutLineBreak(UChar32 scalar) {
    return scalar == '\t' || (scalar >= 0 && u_charType(scalar) == U_SPACE_SEPARATOR);
}

UChar32 nextScalar(std::string_view text, size_t& offset) {
    auto i = static_cast<int32_t>(offset);
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, static_cast<int32_t>(text.size()), c);
    offset = static_cast<size_t>(i);
    return c < 0 ? 0xFFFD : c;
}

UChar32 previousScalar(std::string_view text, size_t& end) {
    auto i = static_cast<int32_t>(end);
    UChar32 c;
    U8_PREV(reinterpret_cast<const uint8_t*>(text.data()), 0, i, c);
    end = static_cast<size_t>(i);
    return c < 0 ? 0xFFFD : c;
}

UChar32 firstScalar(std::string_view text) {
    if (text.empty()) return U_SENTINEL;
    size_t offset = 0;
    return nextScalar(text, offset);
}

bool isAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

namespace {

// Creating a break iterator loads rules; each thread keeps one and resets its text.
icu::BreakIterator* characterBreaks() {
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> created(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(created) : nullptr;
    }();
    return iterator.get();
}

}  // namespace

void forEachCharacter(std::string_view text, const std::function<void(std::string_view)>& visit) {
    if (isAscii(text)) {
        for (size_t i = 0; i < text.size(); ++i) {
            size_t length = (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
            visit(text.substr(i, length));
            i += length - 1;
        }
        return;
    }
    // The boundaries are collected before any visit, so that a visit may itself cut characters.
    std::vector<int32_t> boundaries;
    icu::BreakIterator* breaks = characterBreaks();
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (breaks && U_SUCCESS(status)) breaks->setText(utext, status);
    if (breaks && U_SUCCESS(status)) {
        for (int32_t at = breaks->first(); at != icu::BreakIterator::DONE; at = breaks->next())
            boundaries.push_back(at);
        // Detach the iterator from the text before the text goes away.
        breaks->setText(icu::UnicodeString());
    }
    utext_close(utext);
    if (boundaries.empty()) {
        // Without break rules, fall back to one character per scalar.
        for (size_t i = 0; i < text.size();) {
            size_t start = i;
            nextScalar(text, i);
            visit(text.substr(start, i - start));
        }
        return;
    }
    for (size_t k = 1; k < boundaries.size(); ++k)
        visit(text.substr(static_cast<size_t>(boundaries[k - 1]),
                          static_cast<size_t>(boundaries[k] - boundaries[k - 1])));
}

std::vector<std::string_view> characters(std::string_view text) {
    std::vector<std::string_view> result;
    result.reserve(text.size());
    forEachCharacter(text, [&](std::string_view character) { result.push_back(character); });
    return result;
}

size_t characterCount(std::string_view text) {
    size_t count = 0;
    forEachCharacter(text, [&](std::string_view) { ++count; });
    return count;
}

std::string_view trimmed(std::string_view text, bool (*drops)(UChar32)) {
    size_t begin = 0, end = text.size();
    while (begin < end) {
        size_t next = begin;
        if (!drops(nextScalar(text, next))) break;
        begin = next;
    }
    while (end > begin) {
        size_t previous = end;
        if (!drops(previousScalar(text, previous))) break;
        end = previous;
    }
    return text.substr(begin, end - begin);
}

bool containsScalar(std::string_view text, bool (*matches)(UChar32)) {
    for (size_t i = 0; i < text.size();)
        if (matches(nextScalar(text, i))) return true;
    return false;
}

std::string lowercasedNfc(std::string_view text) {
    if (isAscii(text)) {
        std::string result(text);
        for (char& c : result)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return result;
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString u = toUnicode(text);
    u.toLower(icu::Locale::getRoot());
    return toUtf8(normalized(u, icu::Normalizer2::getNFCInstance(status)));
}

std::string trimmed(std::string_view text) { return std::string(trimmed(text, isWhiteSpace)); }

}  // namespace kessa::unicode

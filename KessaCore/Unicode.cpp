#include "KessaCore/Unicode.h"

#include <unicode/normalizer2.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>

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

}  // namespace kessa::unicode

namespace kessa::unicode {

bool isWhitespaceOrNewline(UChar32 c) {
    if ((c >= 0x09 && c <= 0x0D) || c == 0x85) return true;
    int8_t type = u_charType(c);
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

std::string trimmed(std::string_view text) {
    icu::UnicodeString u = toUnicode(text);
    int32_t start = 0, end = u.length();
    while (start < end && isWhitespaceOrNewline(u.char32At(start))) start = u.moveIndex32(start, 1);
    while (end > start) {
        int32_t previous = u.moveIndex32(end, -1);
        if (!isWhitespaceOrNewline(u.char32At(previous))) break;
        end = previous;
    }
    if (start == 0 && end == u.length()) return std::string(text);
    return toUtf8(u.tempSubStringBetween(start, end));
}

}  // namespace kessa::unicode

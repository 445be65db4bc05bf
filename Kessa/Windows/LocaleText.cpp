#include "Kessa/Windows/LocaleText.h"

#include <unicode/brkiter.h>
#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/numfmt.h>

#include <memory>

#include "KessaCore/Base/Unicode.h"

namespace kessa::LocaleText {

std::string groupedInteger(std::int64_t value) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(
        icu::NumberFormat::createInstance(icu::Locale::getDefault(), status));
    if (U_FAILURE(status) || !format) return std::to_string(value);
    format->setGroupingUsed(true);
    icu::UnicodeString text;
    format->format(static_cast<int64_t>(value), text);
    return unicode::toUtf8(text);
}

std::optional<std::chrono::system_clock::time_point> daysBefore(std::chrono::system_clock::time_point moment,
                                                                int days) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(icu::Locale::getDefault(), status));
    if (U_FAILURE(status) || !calendar) return std::nullopt;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count();
    calendar->setTime(static_cast<UDate>(ms), status);
    calendar->add(UCAL_DATE, -days, status);
    const UDate earlier = calendar->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return std::chrono::system_clock::time_point(
        std::chrono::milliseconds(static_cast<std::int64_t>(earlier)));
}

std::string nativeLanguageName(const std::string& code) {
    const icu::Locale language(code.c_str());
    icu::UnicodeString name;
    language.getDisplayLanguage(language, name);
    // ICU hands the code back when it has no name for it.
    if (name.isEmpty()) name = icu::UnicodeString::fromUTF8(code);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> words(
        icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
    if (U_SUCCESS(status)) name.toTitle(words.get(), icu::Locale::getRoot());
    return unicode::toUtf8(name);
}

}  // namespace kessa::LocaleText

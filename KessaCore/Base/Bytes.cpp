#include "KessaCore/Base/Bytes.h"

#include <unicode/locid.h>
#include <unicode/numberformatter.h>

#include <array>
#include <cmath>
#include <cstdlib>

namespace kessa::Bytes {

namespace {

std::string formatted(double value, const icu::Locale& locale, bool whole) {
    using namespace icu::number;
    UErrorCode status = U_ZERO_ERROR;
    LocalizedNumberFormatter formatter = NumberFormatter::withLocale(locale).precision(
        whole ? Precision::integer() : Precision::maxSignificantDigits(3));
    const icu::UnicodeString text = formatter.formatDouble(value, status).toString(status);
    if (U_FAILURE(status)) return std::to_string(static_cast<long long>(std::llround(value)));
    std::string result;
    text.toUTF8String(result);
    return result;
}

// The value rounded the way it is shown, to find out whether it reaches the next unit.
double shownValue(double value, bool whole) {
    if (whole) return std::round(value);
    if (value <= 0) return value;
    const double scale = std::pow(10.0, 2 - std::floor(std::log10(value)));
    return std::round(value * scale) / scale;
}

std::string text(std::int64_t bytes, const icu::Locale& locale) {
    if (bytes == 0) return "Zero KB";
    const bool negative = bytes < 0;
    // Magnitude as a double: the units go far past what a signed 64-bit byte count can hold.
    const double magnitude = negative ? -static_cast<double>(bytes) : static_cast<double>(bytes);
    const std::string sign = negative ? "-" : "";
    if (magnitude < 1000) {
        const auto count = static_cast<long long>(magnitude);
        return sign + formatted(magnitude, locale, true) + (count == 1 ? " byte" : " bytes");
    }
    static constexpr std::array<const char*, 6> kUnits = {"KB", "MB", "GB", "TB", "PB", "EB"};
    double value = magnitude / 1000;
    std::size_t unit = 0;
    while (unit + 1 < kUnits.size() && shownValue(value, unit == 0) >= 1000) {
        value /= 1000;
        ++unit;
    }
    return sign + formatted(value, locale, unit == 0) + " " + kUnits[unit];
}

}  // namespace

std::string text(std::int64_t bytes) {
    return text(bytes, icu::Locale::getDefault());
}

std::string text(std::int64_t bytes, const char* locale) {
    return text(bytes, icu::Locale(locale));
}

}  // namespace kessa::Bytes

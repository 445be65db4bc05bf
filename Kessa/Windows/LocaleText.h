// Numbers, dates, calendar steps and language names in the user's locale, through ICU as the core
// does (the locale comes from the environment: LANG and its kin).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace kessa::LocaleText {

// 12,345 in an English locale.
std::string groupedInteger(std::int64_t value);

// The same clock time `days` calendar days earlier in the local time zone; nothing when the
// calendar cannot say.
std::optional<std::chrono::system_clock::time_point> daysBefore(std::chrono::system_clock::time_point moment,
                                                                int days);

// The language's name in that language, every word capitalised ("Español"); the code when ICU has
// no name for it, capitalised the same way.
std::string nativeLanguageName(const std::string& code);

}  // namespace kessa::LocaleText

// Byte counts as the user reads them: decimal units in the user's locale, "N bytes" below a
// thousand, whole kilobytes, at most three significant digits from megabytes up, and "Zero KB".
#pragma once

#include <cstdint>
#include <string>

namespace kessa::Bytes {

// In the default ICU locale (the user's, from the environment).
std::string text(std::int64_t bytes);
// In the named ICU locale ("en_US", "de_DE").
std::string text(std::int64_t bytes, const char* locale);

}  // namespace kessa::Bytes

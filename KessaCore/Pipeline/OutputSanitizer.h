// Refuses text holding control or bidirectional-override characters, and normalises spaces and
// line breaks (kept as single line feeds, or folded into spaces).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kessa {

struct OutputSanitizer {
    static std::optional<std::string> sanitize(std::string_view text, bool keepLineBreaks);
};

}  // namespace kessa

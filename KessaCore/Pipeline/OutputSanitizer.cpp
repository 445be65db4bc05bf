#include "KessaCore/Pipeline/OutputSanitizer.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <vector>

#include "KessaCore/Base/Unicode.h"

namespace kessa {
namespace {

bool isBidiControl(UChar32 c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }

// Splits at U+0020, drops empty pieces, joins with single spaces.
std::string collapsed(const std::string& line) {
    std::string out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        size_t start = i;
        while (i < line.size() && line[i] != ' ') ++i;
        if (i > start) {
            if (!out.empty()) out += ' ';
            out.append(line, start, i - start);
        }
    }
    return out;
}

}  // namespace

std::optional<std::string> OutputSanitizer::sanitize(std::string_view text, bool keepLineBreaks) {
    std::vector<std::string> lines(1);
    UChar32 previous = -1;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) c = 0xFFFD;  // malformed UTF-8 stays as the replacement character
        if (c == 0x09) {
            lines.back() += ' ';
        } else if (c == 0x0A) {
            if (previous != 0x0D) lines.emplace_back();
        } else if (c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029) {
            lines.emplace_back();
        } else if (u_charType(c) == U_CONTROL_CHAR || isBidiControl(c)) {
            return std::nullopt;
        } else if (c == 0xFFFD && bytes[start] != 0xEF) {
            lines.back() += "\xEF\xBF\xBD";
        } else {
            lines.back().append(text.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
        }
        previous = c;
    }
    std::string joined;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) joined += keepLineBreaks ? '\n' : ' ';
        joined += collapsed(lines[i]);
    }
    if (!keepLineBreaks) joined = collapsed(joined);
    return unicode::trimmed(joined);
}

}  // namespace kessa

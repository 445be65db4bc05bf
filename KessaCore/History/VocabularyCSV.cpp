#include "KessaCore/History/VocabularyCSV.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>

#include "KessaCore/Base/Unicode.h"

namespace kessa {

namespace {

bool isLineBreak(UChar32 c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isTrimmed(UChar32 c) {
    return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR;
}

icu::UnicodeString trimmedField(const icu::UnicodeString& field) {
    int32_t start = 0, end = field.length();
    while (start < end && isTrimmed(field.char32At(start))) start = field.moveIndex32(start, 1);
    while (end > start) {
        int32_t previous = field.moveIndex32(end, -1);
        if (!isTrimmed(field.char32At(previous))) break;
        end = previous;
    }
    return icu::UnicodeString(field, start, end - start);
}

std::vector<icu::UnicodeString> splitLines(const icu::UnicodeString& text) {
    std::vector<icu::UnicodeString> lines;
    icu::UnicodeString line;
    for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
        UChar32 c = text.char32At(i);
        if (!isLineBreak(c)) {
            line.append(c);
        } else if (!line.isEmpty()) {
            lines.push_back(line);
            line.remove();
        }
    }
    if (!line.isEmpty()) lines.push_back(line);
    return lines;
}

// Comma-separated fields; double quotes group, and two of them inside quotes stand for one.
std::vector<std::string> splitFields(const icu::UnicodeString& line) {
    std::vector<std::string> fields;
    icu::UnicodeString field;
    bool quoted = false;
    for (int32_t i = 0; i < line.length(); ++i) {
        char16_t c = line.charAt(i);
        if (c == u'"' && quoted) {
            if (i + 1 < line.length() && line.charAt(i + 1) == u'"') {
                field.append(u'"');
                ++i;
            } else {
                quoted = false;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',' && !quoted) {
            fields.push_back(unicode::toUtf8(trimmedField(field)));
            field.remove();
        } else {
            field.append(c);
        }
    }
    fields.push_back(unicode::toUtf8(trimmedField(field)));
    return fields;
}

bool isHeader(const std::vector<std::string>& fields) {
    static const std::array<std::vector<std::string>, 6> kHeaders = {{
        {"word"},
        {"words"},
        {"vocabulary"},
        {"word", "replacement"},
        {"from", "to"},
        {"spoken", "written"},
    }};
    std::vector<std::string> named;
    for (const std::string& field : fields)
        if (!field.empty()) named.push_back(unicode::lowercased(field));
    return std::find(kHeaders.begin(), kHeaders.end(), named) != kHeaders.end();
}

}  // namespace

VocabularyCSV::Result VocabularyCSV::parse(std::string_view text) {
    Result result;
    std::vector<icu::UnicodeString> lines = splitLines(unicode::toUnicode(text));
    for (size_t position = 0; position < lines.size(); ++position) {
        std::vector<std::string> fields = splitFields(lines[position]);
        if (fields[0].empty()) continue;
        if (position == 0 && isHeader(fields)) continue;
        if (fields.size() >= 2 && !fields[1].empty())
            result.replacements.push_back({fields[0], fields[1]});
        else
            result.words.push_back(fields[0]);
    }
    return result;
}

}  // namespace kessa

#include "KessaCore/Pipeline/ResponseParser.h"

#include "KessaCore/Base/Unicode.h"

namespace kessa {
namespace {

std::string withoutThinking(std::string_view reply) {
    static constexpr std::string_view open = "<think>", close = "</think>";
    std::string text(reply);
    size_t from = 0;
    while (true) {
        size_t start = text.find(open, from);
        if (start == std::string::npos) break;
        size_t end = text.find(close, start + open.size());
        if (end == std::string::npos) break;
        text.erase(start, end + close.size() - start);
        from = start;
    }
    return text;
}

size_t occurrences(std::string_view text, std::string_view part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

}  // namespace

std::optional<std::string> ResponseParser::extract(std::string_view reply, std::string_view tag) {
    const std::string text = withoutThinking(reply);
    const std::string open = "<" + std::string(tag) + ">";
    const std::string close = "</" + std::string(tag) + ">";
    if (occurrences(text, open) != 1 || occurrences(text, close) != 1) return std::nullopt;
    size_t start = text.find(open) + open.size();
    size_t end = text.find(close);
    if (end < start) return std::nullopt;
    return unicode::trimmed(std::string_view(text).substr(start, end - start));
}

std::string ResponseParser::closed(std::string_view reply, bool endedByModel, std::string_view tag) {
    const std::string open = "<" + std::string(tag) + ">";
    const std::string close = "</" + std::string(tag) + ">";
    if (endedByModel && reply.find(open) != std::string_view::npos && reply.find(close) == std::string_view::npos)
        return std::string(reply) + close;
    return std::string(reply);
}

}  // namespace kessa

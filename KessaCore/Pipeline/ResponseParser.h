// Finds the answer between the answer tags of a model's reply, and closes a reply the model
// ended itself without writing the closing tag.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kessa {

struct ResponseParser {
    // The trimmed text between exactly one opening and one closing tag, in that order, once thinking
    // blocks are removed; nothing otherwise.
    static std::optional<std::string> extract(std::string_view reply, std::string_view tag);
    static std::string closed(std::string_view reply, bool endedByModel, std::string_view tag);
};

}  // namespace kessa

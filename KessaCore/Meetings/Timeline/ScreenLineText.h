// What a line read from a meeting window becomes before it is tracked: its cleaned text (or
// nothing, when it is not worth keeping), its matching key, and the call applications' own labels.
// Pure functions; their patterns are built once and are safe to use from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace kessa {

namespace ScreenLines {

// Canonically composed, white space collapsed, leading glyphs and trailing bars removed; none when
// fewer than two characters, no letter or number, or a clock time, duration or recording marker.
std::optional<std::string> normalize(std::string_view text);

// Case and accent folded, punctuation, space separators and tabs trimmed from both ends.
std::string key(std::string_view text);

// Length in user-perceived characters (grapheme clusters).
size_t characterCount(std::string_view text);

// True when `longer` begins with `shorter` on a character boundary and has more characters.
bool extends(std::string_view longer, std::string_view shorter);

}  // namespace ScreenLines

namespace AppChrome {

using Labels = std::unordered_set<std::string>;

// Application-id prefix (the lower-case window class) to the application's interface labels, in
// lower case.
const std::vector<std::pair<std::string, std::vector<std::string>>>& labels();

// The keys of the labels of the application whose identifier, in any letter case, begins with a
// known prefix; empty for any other application.
Labels labels(std::string_view bundleID);

}  // namespace AppChrome

}  // namespace kessa

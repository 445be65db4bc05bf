// Text cut at every character with the Unicode White_Space property (spaces, tabs, line breaks),
// empty pieces dropped: the words of the statistics and the terms of the history search.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kessa {

std::vector<std::string> whitespaceSeparated(std::string_view text);

}  // namespace kessa

// The dictation history on disk: one folder per dictation in the data folder's "recordings" folder,
// holding "meta.json" and, when there was audio, "output.wav".
#pragma once

#include <string_view>

namespace kessa {

class HistoryStore {
public:
    // Whether a text may name a recording folder: not empty, not "." or "..", no "/" and no NUL.
    static bool isValidID(std::string_view id) {
        return !id.empty() && id != "." && id != ".." && id.find('/') == std::string_view::npos &&
               id.find('\0') == std::string_view::npos;
    }
};

}  // namespace kessa

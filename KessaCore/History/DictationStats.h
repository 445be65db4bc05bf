// The four figures of the home page, computed from the history: words dictated, words per minute of
// audio, destination applications, and minutes saved against typing at 40 words per minute.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "KessaCore/History/RecordingMeta.h"

namespace kessa {

struct DictationStats {
    static constexpr double typingSpeed = 40;  // words per minute

    std::int64_t words = 0;
    std::int64_t averageSpeed = 0;
    std::int64_t appsUsed = 0;
    std::int64_t minutesSaved = 0;  // never below 0

    bool operator==(const DictationStats&) const = default;

    // Counts the records that produced text (plain, rewritten or fallback) dated at or after since.
    static DictationStats compute(const std::vector<RecordingMeta>& records,
                                  std::optional<RecordingMeta::Date> since = std::nullopt);
};

}  // namespace kessa

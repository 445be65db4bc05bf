#include "KessaCore/History/DictationStats.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "KessaCore/Base/WhitespaceWords.h"

namespace kessa {

namespace {

bool producedText(Outcome::Kind kind) {
    return kind == Outcome::Kind::plain || kind == Outcome::Kind::rewritten ||
           kind == Outcome::Kind::fallback;
}

}  // namespace

DictationStats DictationStats::compute(const std::vector<RecordingMeta>& records,
                                       std::optional<RecordingMeta::Date> since) {
    DictationStats stats;
    std::int64_t milliseconds = 0;
    std::set<std::string> apps;
    for (const RecordingMeta& record : records) {
        if (!producedText(record.outcome.kind) || (since && record.date < *since)) continue;
        stats.words += static_cast<std::int64_t>(whitespaceSeparated(record.finalText).size());
        milliseconds += record.duration;
        if (record.bundleID)
            apps.insert(*record.bundleID);
        else if (record.appName)
            apps.insert(*record.appName);
    }
    const double speakingMinutes = static_cast<double>(milliseconds) / 60'000;
    const auto words = static_cast<double>(stats.words);
    if (speakingMinutes > 0) stats.averageSpeed = std::llround(words / speakingMinutes);
    stats.appsUsed = static_cast<std::int64_t>(apps.size());
    stats.minutesSaved = std::llround(std::max(0.0, words / typingSpeed - speakingMinutes));
    return stats;
}

}  // namespace kessa

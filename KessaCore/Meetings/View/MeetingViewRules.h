// The meeting window's pure rules: search words and line matching, the elapsed-time text, the order
// of search hits, the speaker-name map, the visible span and the following rule. Values in, values
// out; safe on any thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "KessaCore/Meetings/Store/MeetingRows.h"

namespace kessa {

struct MeetingViewRules {
    // The text folded (case and accents) and cut at every character whose first scalar is neither
    // Alphabetic nor of a numeric type; empty pieces dropped, duplicates kept, in text order.
    static std::vector<std::string> words(std::string_view text);
    // A search is running once the query, trimmed, has more than one character.
    static bool searching(std::string_view query);
    // While searching, true when every word of the query begins some word of the text.
    static bool matches(std::string_view query, std::string_view text);
    // "m:ss" below an hour, "h:mm:ss" from then on; cut towards zero, negatives and NaN as 0, and
    // anything beyond a 64-bit count of seconds as that largest count.
    static std::string elapsed(double seconds);
    // The moment's short time, and the medium date with the short time, in the locale and time zone
    // (ICU identifiers; empty for the user's own).
    static std::string shortTime(MeetingRow::Date at, const std::string& locale = "",
                                 const std::string& timeZone = "");
    static std::string dateAndTime(MeetingRow::Date at, const std::string& locale = "",
                                   const std::string& timeZone = "");
    // Sorted by ms, same-ms hits in the order given.
    static void orderHits(std::vector<SearchHit>& hits);
    // Index to name; rows without a name skipped, the first name of an index wins.
    static std::map<std::int64_t, std::string> speakerNames(const std::vector<SpeakerRow>& speakers);
    // The timeline bar's visible width in ms for a meeting of this duration.
    static std::int64_t span(std::int64_t durationMs);
    // A live meeting's playhead follows the recording within this much of its end.
    static constexpr std::int64_t kFollowWithinMs = 2000;
    static bool follows(std::int64_t playheadMs, std::int64_t durationMs) {
        return playheadMs >= durationMs - kFollowWithinMs;
    }
};

}  // namespace kessa

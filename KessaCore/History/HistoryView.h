// Pure shaping of the history list for the history page: search over the transcripts, and grouping
// by calendar day with "Today", "Yesterday" or a date in the user's locale. Touches no shared state.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "KessaCore/History/RecordingMeta.h"

namespace kessa {

struct HistoryView {
    // One day of the history; identified by its start.
    struct Day {
        RecordingMeta::Date start;  // first moment of the day in the time zone
        std::string title;
        std::vector<RecordingMeta> recordings;  // newest first

        bool operator==(const Day&) const = default;
    };

    // The records whose raw and final texts hold every whitespace-separated term of the query, ignoring
    // case and accents, in input order. A query without terms keeps every record.
    static std::vector<RecordingMeta> search(const std::vector<RecordingMeta>& records,
                                             std::string_view query);

    // The records grouped into days, newest day first. The time zone is an IANA identifier and the locale
    // an ICU locale identifier; an empty text means the user's own. Titles other than "Today" and
    // "Yesterday" are the locale's full weekday, month and day, with the year when it is not this year.
    static std::vector<Day> days(const std::vector<RecordingMeta>& records, RecordingMeta::Date now,
                                 const std::string& timeZone = "", const std::string& locale = "");
};

}  // namespace kessa

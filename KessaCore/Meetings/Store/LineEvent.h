// What the line tracker reports about the lines of one reading, and what the meeting store writes
// for them. `span` is the tracker's span number; times are milliseconds from the meeting's start.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <variant>

#include "KessaCore/Meetings/Store/MeetingRows.h"

namespace kessa {

struct LineEvent {
    // A line seen for the first time, at the time of that reading.
    struct Opened {
        std::int64_t span = 0;
        std::string line;
        std::string key;
        std::int64_t at = 0;
        LineBox box;
        bool operator==(const Opened&) const = default;
    };
    // A line whose new text continues its old text at the same place.
    struct Grew {
        std::int64_t span = 0;
        std::string line;
        std::string key;
        LineBox box;
        bool operator==(const Grew&) const = default;
    };
    struct Moved {
        std::int64_t span = 0;
        LineBox box;
        bool operator==(const Moved&) const = default;
    };
    // A line gone, at the time of the first reading that missed it.
    struct Ended {
        std::int64_t span = 0;
        std::int64_t at = 0;
        bool operator==(const Ended&) const = default;
    };

    std::variant<Opened, Grew, Moved, Ended> value;

    static LineEvent opened(std::int64_t span, std::string line, std::string key, std::int64_t at,
                            LineBox box) {
        return {Opened{span, std::move(line), std::move(key), at, box}};
    }
    static LineEvent grew(std::int64_t span, std::string line, std::string key, LineBox box) {
        return {Grew{span, std::move(line), std::move(key), box}};
    }
    static LineEvent moved(std::int64_t span, LineBox box) { return {Moved{span, box}}; }
    static LineEvent ended(std::int64_t span, std::int64_t at) { return {Ended{span, at}}; }

    std::int64_t span() const {
        return std::visit([](const auto& event) { return event.span; }, value);
    }

    bool operator==(const LineEvent&) const = default;
};

// The meeting session's map from span number to the row id of that span's line_span row.
using SpanTable = std::unordered_map<std::int64_t, std::int64_t>;

}  // namespace kessa

// Follows the text lines read from successive frames so that a line shown for minutes is one span
// with a start and an end: a line seen again (same key), moved, grown (new text continuing the old
// at the same place), new, or gone after two readings in a row without it. A plain value; span
// numbers are never reused within one tracker.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "KessaCore/Meetings/Store/LineEvent.h"
#include "KessaCore/Meetings/Store/MeetingRows.h"
#include "KessaCore/Meetings/Timeline/ScreenLineText.h"

namespace kessa {

// One line as text recognition read it from a frame.
struct ReadLine {
    std::string text;
    LineBox box;
    float confidence = 0;  // 0 to 1
    bool operator==(const ReadLine&) const = default;
};

class LineTracker {
  public:
    static constexpr double kMoveDistance = 0.005;
    static constexpr double kGrowthXTolerance = 0.02;
    static constexpr double kGrowthMinimumYTolerance = 0.01;
    static constexpr int kMissesToEnd = 2;

    struct KeyedLine {
        std::string line;  // normalised text
        std::string key;
        LineBox box;
        bool operator==(const KeyedLine&) const = default;
    };

    LineTracker(AppChrome::Labels chrome, float minimumConfidence)
        : chrome_(std::move(chrome)), minimumConfidence_(minimumConfidence) {}

    // The lines that count (confidence, text rules, not an interface label), in input order.
    std::vector<KeyedLine> keys(const std::vector<ReadLine>& lines) const;

    // The events of one reading: moves in line order, then growths and openings in line order,
    // then ends in span order.
    std::vector<LineEvent> read(const std::vector<ReadLine>& lines, std::int64_t atMs);

    // Ends every tracked span (at its first miss, else at `atMs`), in span order.
    std::vector<LineEvent> endAll(std::int64_t atMs);

    std::set<std::int64_t> openSpans() const;

  private:
    struct Open {
        std::string key;
        LineBox box;     // where the line was last seen
        LineBox stored;  // the box last reported
        std::optional<std::int64_t> firstMiss;
        int misses = 0;
    };

    template <typename Fits>
    std::optional<std::int64_t> nearest(const LineBox& box, const std::set<std::int64_t>& matched,
                                        Fits fits) const;

    AppChrome::Labels chrome_;
    float minimumConfidence_;
    std::map<std::int64_t, Open> open_;
    std::int64_t nextSpan_ = 0;
};

}  // namespace kessa

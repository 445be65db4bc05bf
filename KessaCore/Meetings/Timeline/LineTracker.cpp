#include "KessaCore/Meetings/Timeline/LineTracker.h"

#include <algorithm>
#include <cmath>

namespace kessa {

namespace {

double distance(const LineBox& a, const LineBox& b) {
    return std::hypot((a.x + a.width * 0.5) - (b.x + b.width * 0.5),
                      (a.y + a.height * 0.5) - (b.y + b.height * 0.5));
}

bool startsLikeThis(const LineBox& a, const LineBox& b) {
    double yTolerance = std::max(LineTracker::kGrowthMinimumYTolerance, std::max(a.height, b.height));
    return std::abs(a.x - b.x) <= LineTracker::kGrowthXTolerance && std::abs(a.y - b.y) <= yTolerance;
}

}  // namespace

std::vector<LineTracker::KeyedLine> LineTracker::keys(const std::vector<ReadLine>& lines) const {
    std::vector<KeyedLine> keyed;
    for (const ReadLine& read : lines) {
        if (read.confidence < minimumConfidence_) continue;
        std::optional<std::string> text = ScreenLines::normalize(read.text);
        if (!text) continue;
        std::string key = ScreenLines::key(*text);
        if (chrome_.contains(key)) continue;
        keyed.push_back({std::move(*text), std::move(key), read.box});
    }
    return keyed;
}

template <typename Fits>
std::optional<std::int64_t> LineTracker::nearest(const LineBox& box, const std::set<std::int64_t>& matched,
                                                 Fits fits) const {
    std::optional<std::int64_t> best;
    double bestDistance = 0;
    for (const auto& [span, open] : open_) {
        if (matched.contains(span) || !fits(open)) continue;
        double d = distance(open.box, box);
        if (!best || d < bestDistance) {
            best = span;
            bestDistance = d;
        }
    }
    return best;
}

std::vector<LineEvent> LineTracker::read(const std::vector<ReadLine>& lines, std::int64_t atMs) {
    std::set<std::int64_t> matched;
    std::vector<LineEvent> moves, arrivals, ends;
    std::vector<KeyedLine> rest;

    for (KeyedLine& line : keys(lines)) {
        auto span = nearest(line.box, matched, [&](const Open& open) { return open.key == line.key; });
        if (!span) {
            rest.push_back(std::move(line));
            continue;
        }
        matched.insert(*span);
        Open& open = open_.at(*span);
        // Small jitter writes nothing; a drift is reported once it adds up past the threshold.
        if (distance(open.stored, line.box) > kMoveDistance) {
            moves.push_back(LineEvent::moved(*span, line.box));
            open.stored = line.box;
        }
        open.box = line.box;
        open.misses = 0;
        open.firstMiss.reset();
    }

    for (KeyedLine& line : rest) {
        auto grown = nearest(line.box, matched, [&](const Open& open) {
            return ScreenLines::extends(line.key, open.key) && startsLikeThis(open.box, line.box);
        });
        if (grown) {
            matched.insert(*grown);
            open_[*grown] = Open{line.key, line.box, line.box, std::nullopt, 0};
            arrivals.push_back(LineEvent::grew(*grown, line.line, line.key, line.box));
        } else {
            std::int64_t span = nextSpan_++;
            matched.insert(span);
            open_[span] = Open{line.key, line.box, line.box, std::nullopt, 0};
            arrivals.push_back(
                LineEvent::opened(span, std::move(line.line), std::move(line.key), atMs, line.box));
        }
    }

    for (auto it = open_.begin(); it != open_.end();) {
        auto& [span, open] = *it;
        if (matched.contains(span)) {
            ++it;
            continue;
        }
        ++open.misses;
        if (!open.firstMiss) open.firstMiss = atMs;
        if (open.misses >= kMissesToEnd) {
            ends.push_back(LineEvent::ended(span, *open.firstMiss));
            it = open_.erase(it);
        } else {
            ++it;
        }
    }

    moves.insert(moves.end(), std::make_move_iterator(arrivals.begin()),
                 std::make_move_iterator(arrivals.end()));
    moves.insert(moves.end(), std::make_move_iterator(ends.begin()), std::make_move_iterator(ends.end()));
    return moves;
}

std::vector<LineEvent> LineTracker::endAll(std::int64_t atMs) {
    std::vector<LineEvent> ends;
    for (const auto& [span, open] : open_)
        ends.push_back(LineEvent::ended(span, open.firstMiss.value_or(atMs)));
    open_.clear();
    return ends;
}

std::set<std::int64_t> LineTracker::openSpans() const {
    std::set<std::int64_t> spans;
    for (const auto& entry : open_) spans.insert(entry.first);
    return spans;
}

}  // namespace kessa

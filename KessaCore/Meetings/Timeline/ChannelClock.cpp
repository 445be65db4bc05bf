#include "KessaCore/Meetings/Timeline/ChannelClock.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace kessa {

namespace {

double seconds(std::int64_t samples, double rate) {
    return static_cast<double>(samples) / rate;
}

// Stored marks and the positions asked about stay within this, so their difference is in range.
constexpr std::int64_t kLargestPosition = std::int64_t{1} << 62;

}  // namespace

void ChannelClock::buffer(std::int64_t sample, double time) {
    if (marks_.empty()) {
        marks_.push_back({sample, time});
    } else {
        const Mark& last = marks_.back();
        double predicted = last.time + seconds(sample - last.sample, rate_);
        if (std::abs(time - predicted) > kMarkToleranceSeconds) marks_.push_back({sample, time});
    }

    if (anchors_.empty()) {
        anchors_.push_back({sample, time});
        return;
    }
    const Anchor last = anchors_.back();
    double predicted = last.time + seconds(sample - last.sample, rate_);
    // Only a late buffer is a gap; early ones are drift.
    if (time - predicted > tolerance_) {
        gaps_.push_back({predicted, time});
        anchors_.push_back({sample, time});
    } else if (time - last.time >= 1.0) {
        anchors_.push_back({sample, time});
    }
}

double ChannelClock::time(std::int64_t sample) const {
    if (anchors_.empty()) return seconds(sample, rate_);
    // Recent positions are the usual question: search from the newest anchor.
    size_t k = anchors_.size();
    while (k > 0 && anchors_[k - 1].sample > sample) --k;
    if (k == 0) {
        const Anchor& first = anchors_.front();
        return first.time - seconds(first.sample - sample, rate_);
    }
    const Anchor& anchor = anchors_[k - 1];
    if (k == anchors_.size()) return anchor.time + seconds(sample - anchor.sample, rate_);
    const Anchor& next = anchors_[k];
    double span = next.time - anchor.time;
    double excess = span - seconds(next.sample - anchor.sample, rate_);
    if (excess <= tolerance_) {
        double fraction =
            static_cast<double>(sample - anchor.sample) / static_cast<double>(next.sample - anchor.sample);
        return anchor.time + fraction * span;
    }
    // A gap lies between them: run at the nominal rate up to it instead of spreading it.
    return anchor.time + seconds(sample - anchor.sample, rate_);
}

double ChannelClock::time(double second, const std::vector<Mark>& marks, double rate) {
    if (marks.empty()) return second;
    const double scaled = std::trunc(second * rate);
    const auto largest = static_cast<double>(kLargestPosition);
    const std::int64_t position = std::isnan(scaled)   ? 0
                                  : scaled >= largest  ? kLargestPosition
                                  : scaled <= -largest ? -kLargestPosition
                                                       : static_cast<std::int64_t>(scaled);
    size_t k = marks.size();
    while (k > 1 && marks[k - 1].sample > position) --k;
    const Mark& mark = marks[k - 1];
    return mark.time + seconds(position - mark.sample, rate);
}

std::string ChannelClock::encodeMarks(const std::vector<Mark>& marks) {
    nlohmann::json array = nlohmann::json::array();
    for (const Mark& mark : marks) array.push_back({{"sample", mark.sample}, {"time", mark.time}});
    return array.dump();
}

std::optional<std::vector<ChannelClock::Mark>> ChannelClock::decodeMarks(std::string_view json) {
    nlohmann::json array = nlohmann::json::parse(json, nullptr, false);
    if (!array.is_array()) return std::nullopt;
    std::vector<Mark> marks;
    for (const auto& entry : array) {
        if (!entry.is_object()) return std::nullopt;
        auto sample = entry.find("sample");
        auto time = entry.find("time");
        if (sample == entry.end() || time == entry.end() || !sample->is_number_integer() ||
            !time->is_number())
            return std::nullopt;
        // A position in a file is never negative; one beyond the largest would overflow the mapping.
        if (sample->is_number_unsigned()
                ? sample->get<std::uint64_t>() > std::uint64_t{kLargestPosition}
                : (sample->get<std::int64_t>() < 0 || sample->get<std::int64_t>() > kLargestPosition))
            return std::nullopt;
        marks.push_back({sample->get<std::int64_t>(), time->get<double>()});
    }
    return marks;
}

}  // namespace kessa

#include "KessaCore/Meetings/Timeline/UtteranceCutter.h"

#include <algorithm>
#include <cmath>

namespace kessa {

float UtteranceCutter::level(std::span<const float> window) {
    float sum = 0;
    for (float sample : window) sum += sample * sample;
    return std::sqrt(sum / static_cast<float>(window.size()));
}

float UtteranceCutter::threshold() const {
    if (levels_.empty()) return kMinimumThreshold;
    // The 5th percentile of the recent levels is the noise floor.
    std::vector<float> sorted = levels_;
    auto at = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 20);
    std::nth_element(sorted.begin(), at, sorted.end());
    return std::clamp(3 * *at, kMinimumThreshold, kMaximumThreshold);
}

std::vector<UtteranceCutter::Utterance> UtteranceCutter::append(std::span<const float> samples) {
    pending_.insert(pending_.end(), samples.begin(), samples.end());
    std::vector<Utterance> result;
    if (pending_.size() < kWindowSamples) return result;

    size_t offset = 0;
    for (; offset + kWindowSamples <= pending_.size(); offset += kWindowSamples) {
        std::span<const float> window(pending_.data() + offset, kWindowSamples);
        float windowLevel = level(window);
        levels_.push_back(windowLevel);
        if (levels_.size() > kLevelHistoryWindows) levels_.erase(levels_.begin());
        bool loud = windowLevel > threshold();

        if (current_.empty()) {
            if (!loud) continue;
            currentStart_ = position_ + static_cast<std::int64_t>(offset);
        }
        current_.insert(current_.end(), window.begin(), window.end());
        if (loud) {
            quiet_ = 0;
            ++speech_;
        } else {
            ++quiet_;
        }
        bool endsOnQuiet = !loud && quiet_ >= kQuietWindowsToEnd &&
                           current_.size() >= static_cast<size_t>(kShortestCutOnQuietSamples);
        bool tooLong = current_.size() >= static_cast<size_t>(kLongestUtteranceSamples);
        if (endsOnQuiet || tooLong) {
            if (auto utterance = close()) result.push_back(std::move(*utterance));
        }
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(offset));
    position_ += static_cast<std::int64_t>(offset);
    return result;
}

std::optional<UtteranceCutter::Utterance> UtteranceCutter::flush() {
    return close();
}

std::optional<UtteranceCutter::Utterance> UtteranceCutter::close() {
    std::optional<Utterance> utterance;
    if (speech_ >= kFewestLoudWindows && !current_.empty())
        utterance = Utterance{currentStart_, std::move(current_)};
    current_.clear();
    quiet_ = 0;
    speech_ = 0;
    return utterance;
}

}  // namespace kessa

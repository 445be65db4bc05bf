#include "KessaCore/Audio/LevelHistory.h"

#include <algorithm>
#include <cmath>

namespace kessa {

namespace {
float clampedLevel(float value) {
    if (std::isnan(value)) return 0;
    return std::clamp(value, 0.0f, 1.0f);
}
}  // namespace

LevelHistory::LevelHistory(std::size_t capacity) : levels_(std::max<std::size_t>(capacity, 1), 0.0f) {}

void LevelHistory::hear(std::span<const float> measured) {
    for (float level : measured) pending_.push_back(clampedLevel(level));
    if (pending_.size() > kPendingKept) {
        pending_.erase(pending_.begin(), pending_.end() - static_cast<long>(kPendingKept));
    }
}

void LevelHistory::advance(long steps) {
    if (steps <= 0) return;
    const long bound = static_cast<long>(levels_.size() + kPendingKept);
    const long taken = std::min(steps, bound);
    for (long step = 0; step < taken; ++step) {
        if (!pending_.empty()) {
            held_ = pending_.front();
            pending_.erase(pending_.begin());
        }
        const float target = held_;
        const float rate = smoothed_ < target ? kRiseRate : kFallRate;
        loudest_ *= kPeakDecayPerStep;
        smoothed_ += (target - smoothed_) * rate;
        loudest_ = std::max(loudest_, smoothed_);
        std::shift_left(levels_.begin(), levels_.end(), 1);
        levels_.back() = std::min(smoothed_ / std::max(loudest_, kPeakFloor), 1.0f);
    }
}

void LevelHistory::reset() {
    std::fill(levels_.begin(), levels_.end(), 0.0f);
    pending_.clear();
    held_ = smoothed_ = loudest_ = 0;
}

std::vector<float> LevelHistory::levels(std::span<const float> samples, long window) {
    std::vector<float> result;
    if (samples.empty() || window <= 0) return result;
    const std::size_t total = samples.size();
    const auto count = static_cast<std::size_t>(
        std::max(1.0, std::round(static_cast<double>(total) / static_cast<double>(window))));
    result.reserve(count);
    for (std::size_t slice = 0; slice < count; ++slice) {
        const std::size_t begin = total * slice / count;
        const std::size_t end = total * (slice + 1) / count;
        float sum = 0;
        for (std::size_t i = begin; i < end; ++i) sum += samples[i] * samples[i];
        const float rms = std::sqrt(sum / static_cast<float>(std::max<std::size_t>(end - begin, 1)));
        const float decibels = 20.0f * std::log10(std::max(rms, kSmallestRms));
        const float level = (decibels - kSilenceDecibels) / (kFullScaleDecibels - kSilenceDecibels);
        result.push_back(std::max(std::min(level, 1.0f), 0.0f));
    }
    return result;
}

}  // namespace kessa

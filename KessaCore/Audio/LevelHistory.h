// Loudness levels of microphone audio, and a fixed-length history of them smoothed and normalised to
// the recent peak. A plain value without locks; the newest level is the last one.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace kessa {

class LevelHistory {
public:
    static constexpr std::size_t kPendingKept = 8;
    static constexpr float kRiseRate = 0.55f;
    static constexpr float kFallRate = 0.3f;
    static constexpr float kPeakDecayPerStep = 0.997f;
    static constexpr float kPeakFloor = 0.35f;
    static constexpr float kSilenceDecibels = -50.0f;
    static constexpr float kFullScaleDecibels = -10.0f;
    static constexpr float kSmallestRms = 1e-7f;

    // A history of max(capacity, 1) levels, all 0.
    explicit LevelHistory(std::size_t capacity);

    // The visible levels, oldest first, each 0 to 1.
    const std::vector<float>& levels() const { return levels_; }

    // Queues measured levels (clamped to 0…1, not-a-number as 0); only the newest few are kept.
    void hear(std::span<const float> measured);
    // Takes `steps` smoothing steps, each shifting one new level in; bounded by the length plus the
    // pending count, so catching up after a long pause costs little.
    void advance(long steps);
    void reset();

    // One level per window of samples (the count rounded to nearest, at least one slice).
    static std::vector<float> levels(std::span<const float> samples, long window);

    bool operator==(const LevelHistory&) const = default;

private:
    std::vector<float> levels_;
    std::vector<float> pending_;
    float held_ = 0;
    float smoothed_ = 0;
    float loudest_ = 0;
};

}  // namespace kessa

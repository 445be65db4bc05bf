// Advances a level history in step with the clock of the drawing: one level per 25 ms of drawing
// time, with the fraction towards the next level as the scroll progress. Main thread only.
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <vector>

#include "KessaCore/Audio/LevelHistory.h"

namespace kessa {

class LevelMeter {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kCapacity = 160;
    static constexpr double kStepSeconds = 0.025;

    struct Frame {
        std::vector<float> levels;
        double progress = 0;  // 0 to 1, how far the row has slid towards the next level
    };

    LevelMeter() = default;
    LevelMeter(const LevelMeter&) = delete;
    LevelMeter& operator=(const LevelMeter&) = delete;

    void push(std::span<const float> levels) { history_.hear(levels); }
    void reset();
    // The first frame after construction or reset starts the clock and shows the levels unchanged.
    Frame frame(Clock::time_point at);

private:
    LevelHistory history_{kCapacity};
    std::optional<Clock::time_point> start_;
    long committed_ = 0;
};

}  // namespace kessa

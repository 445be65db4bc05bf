#include "KessaCore/Audio/LevelMeter.h"

#include <algorithm>
#include <cmath>

namespace kessa {

void LevelMeter::reset() {
    history_.reset();
    start_.reset();
    committed_ = 0;
}

LevelMeter::Frame LevelMeter::frame(Clock::time_point at) {
    if (!start_) {
        start_ = at;
        return {history_.levels(), 0};
    }
    const double seconds = std::chrono::duration<double>(at - *start_).count();
    const double elapsedSteps = std::max(seconds / kStepSeconds, 0.0);
    const auto whole = static_cast<long>(std::trunc(elapsedSteps));
    if (whole > committed_) {
        history_.advance(whole - committed_);
        committed_ = whole;
    }
    return {history_.levels(), elapsedSteps - static_cast<double>(whole)};
}

}  // namespace kessa

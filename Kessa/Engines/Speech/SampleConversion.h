// 32-bit float samples (−1 to 1) to the 16-bit PCM the detector and the decoder take.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace kessa {

inline std::vector<int16_t> toPcm16(const float* samples, size_t count) {
    std::vector<int16_t> pcm(count);
    for (size_t i = 0; i < count; ++i)
        pcm[i] = static_cast<int16_t>(std::lround(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f));
    return pcm;
}

inline std::vector<int16_t> toPcm16(const std::vector<float>& samples) {
    return toPcm16(samples.data(), samples.size());
}

}  // namespace kessa

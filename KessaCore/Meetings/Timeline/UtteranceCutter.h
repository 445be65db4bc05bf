// Cuts the continuous sound of one meeting channel into utterances by the energy of 100 ms windows
// against a threshold that follows the channel's own noise floor. A plain value: no clock, no
// files, no locks. The same stream gives the same utterances however it is split among calls.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kessa {

class UtteranceCutter {
  public:
    static constexpr int rate = 16000;
    static constexpr int kWindowSamples = 1600;
    static constexpr int kLevelHistoryWindows = 300;
    static constexpr float kMinimumThreshold = 0.004f;
    static constexpr float kMaximumThreshold = 0.02f;
    static constexpr int kQuietWindowsToEnd = 7;
    static constexpr int kShortestCutOnQuietSamples = rate;     // 1.0 s
    static constexpr int kLongestUtteranceSamples = 20 * rate;  // 20.0 s
    static constexpr int kFewestLoudWindows = 3;

    struct Utterance {
        std::int64_t start = 0;  // first sample's index in the channel's stream
        std::vector<float> samples;
        bool operator==(const Utterance&) const = default;
    };

    // The utterances that these samples complete, in stream order.
    std::vector<Utterance> append(std::span<const float> samples);
    // Ends the open utterance; gives it when it had enough loud windows.
    std::optional<Utterance> flush();

    // Root mean square of one window, in single precision.
    static float level(std::span<const float> window);
    // The threshold the current level history gives.
    float threshold() const;

  private:
    std::optional<Utterance> close();

    std::vector<float> pending_;
    std::vector<float> current_;
    std::int64_t currentStart_ = 0;
    std::int64_t position_ = 0;
    std::vector<float> levels_;  // oldest first
    int quiet_ = 0;
    int speech_ = 0;
};

}  // namespace kessa

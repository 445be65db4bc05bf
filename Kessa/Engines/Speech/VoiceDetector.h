// Voice activity over 16 kHz mono samples: a speech probability per 250 ms chunk and the speech
// regions to decode. WebRTC's detector marks voiced 10 ms frames; a dynamics factor over the frame
// energies keeps hum and steady noise out. Stateless between calls and safe to share.
#pragma once

#include <filesystem>
#include <vector>

#include "Kessa/Engines/Speech/SpeechTypes.h"

namespace kessa {

struct VoiceActivity {
    std::vector<float> chunkProbabilities;  // one per chunk of kChunkFrames frames
    std::vector<SampleRange> regions;       // merged, filtered and padded speech runs
    float highestProbability() const;
};

class VoiceDetector {
  public:
    static constexpr int kFrameSamples = 160;  // 10 ms
    static constexpr int kChunkFrames = 25;    // 250 ms
    static constexpr double kDynamicsWindowSeconds = 0.5;
    static constexpr double kDynamicsFloorDecibels = 6.0;
    static constexpr double kDynamicsSpanDecibels = 6.0;
    static constexpr double kSilenceFloorDecibels = -80.0;  // frames below are digital silence
    static constexpr double kMergeGapSeconds = 0.3;
    static constexpr double kShortestRunSeconds = 0.1;
    static constexpr double kPaddingSeconds = 0.25;

    struct Settings {
        // WebRTC's likelihood: 0 very low, 1 low, 2 moderate, 3 high.
        int likelihood = 1;
        bool operator==(const Settings&) const = default;
    };

    VoiceDetector() = default;
    explicit VoiceDetector(Settings settings) : settings_(settings) {}
    // Reads the detector's settings file; a missing key keeps its default. Throws kessa::Error when
    // the file cannot be read or is not a JSON object.
    static VoiceDetector load(const std::filesystem::path& settingsFile);

    VoiceActivity analyse(const std::vector<float>& samples) const;
    const Settings& settings() const { return settings_; }

  private:
    Settings settings_;
};

}  // namespace kessa

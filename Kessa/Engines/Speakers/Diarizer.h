// Tells the voices of one recording apart: MFCC statistics of overlapping voiced windows, clustered
// by average linkage on cosine similarity, small clusters folded into their nearest neighbour and
// every window given to its nearest centroid. Settings come from the models folder's
// "diarizer.json"; missing keys keep their defaults.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "KessaCore/Base/Error.h"

namespace kessa {

// 16 kHz mono float samples, read at any offset; may be called from several threads.
class SampleSource {
  public:
    virtual ~SampleSource() = default;
    virtual std::int64_t sampleCount() const = 0;
    // Copies up to `count` samples from `offset` into `into`; returns how many were copied.
    virtual std::int64_t copySamples(float* into, std::int64_t offset, std::int64_t count) = 0;
};

class Diarizer {
  public:
    static constexpr const char* kSettingsFile = "diarizer.json";

    struct Config {
        int sampleRate = 16000;
        int windowMilliseconds = 1500;
        int stepMilliseconds = 750;
        double clusterThreshold = 0.10;
        int minimumSpeakers = 1;
        int maximumSpeakers = 8;
        double lowHz = 100;
        double highHz = 7000;
        int filters = 40;
        double foldShare = 0.02;
    };

    struct Segment {
        std::string label;
        float start = 0;  // seconds in the source
        float end = 0;
    };

    struct Result {
        std::vector<Segment> segments;
        std::map<std::string, std::vector<float>> centroids;
    };

    // No voiced window at all.
    class NoSpeech : public Error {
      public:
        NoSpeech() : Error("no speech was heard") {}
    };
    // The cancel flag was raised.
    class Cancelled : public Error {
      public:
        Cancelled() : Error("finding who spoke was cancelled") {}
    };

    Diarizer();
    explicit Diarizer(Config config);

    // Reads the settings of the models folder (the "speaker-diarization" folder); throws Error when
    // the file is missing or not JSON.
    void load(const std::filesystem::path& models);
    const Config& config() const { return config_; }

    // Throws NoSpeech, Cancelled, or Error. The flag is checked between windows and between merges.
    Result process(SampleSource& source, const std::atomic<bool>& cancel);

  private:
    Config config_;
};

}  // namespace kessa

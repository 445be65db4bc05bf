// The token-and-duration transducer's configuration, read from the model folder's "config.json": every
// value the runtime uses comes from the file, and a configuration the runtime cannot run is refused with
// one sentence naming the field.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kessa {

struct ParakeetConfig {
    // Front end.
    int sampleRate = 16000;
    int windowSamples = 400;
    int hopSamples = 160;
    int fftSize = 512;
    int melBins = 128;
    double preemphasis = 0.97;
    double magnitudePower = 2.0;
    double logGuard = 0x1p-24;
    double padValue = 0.0;

    // Encoder.
    int layers = 24;
    int modelWidth = 1024;
    int heads = 8;
    int feedForwardWidth = 4096;
    int subsamplingChannels = 256;
    int subsamplingFactor = 8;
    int convKernel = 9;
    bool useBias = false;
    bool xscaling = false;

    // Prediction and joint networks.
    int vocabularySize = 1024;
    int predictionWidth = 640;
    int predictionLayers = 2;
    int jointWidth = 640;
    std::vector<int> durations{0, 1, 2, 3, 4};
    int maxSymbols = 10;
    std::vector<std::string> vocabulary;
    // The language codes the configuration names ("languages"), when it names any.
    std::vector<std::string> languages;

    int headWidth() const { return modelWidth / heads; }
    int blank() const { return vocabularySize; }
    int jointOutputs() const { return vocabularySize + 1 + static_cast<int>(durations.size()); }
    // The mel bins after the three stride-2 stages.
    int subsampledBins() const;
    // Seconds per encoder frame.
    double frameSeconds() const { return double(hopSamples) * subsamplingFactor / sampleRate; }

    // Throws kessa::Error with speechModelLoadError's sentence.
    static ParakeetConfig parse(const nlohmann::json& config);
    static ParakeetConfig load(const std::filesystem::path& file);
};

// Frames of the input after one stride-2, kernel-3, padding-1 stage.
inline int strideTwoLength(int length) { return length <= 0 ? 0 : (length - 1) / 2 + 1; }

// The sentence of every speech model load failure.
std::string speechModelLoadError(const std::string& detail);

}  // namespace kessa

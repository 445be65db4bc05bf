// The token-and-duration transducer loaded from a model folder ("config.json" and "model.safetensors"),
// each stage callable on its own: features from samples, encoder rows from features, tokens from rows.
// Loaded once; holds no state between calls and is safe to use from many threads at once.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Kessa/Engines/Speech/Parakeet/ParakeetConfig.h"
#include "Kessa/Engines/Speech/Parakeet/ParakeetDecoder.h"
#include "Kessa/Engines/Speech/Parakeet/ParakeetEncoder.h"
#include "Kessa/Engines/Speech/Parakeet/ParakeetFrontEnd.h"
#include "Kessa/Engines/Speech/Parakeet/ParakeetWeights.h"
#include "Kessa/Engines/Speech/SpeechTypes.h"

namespace kessa {

struct ParakeetResult {
    std::vector<ParakeetToken> tokens;
    std::string text;
    std::vector<SpeechWord> words;  // times in seconds from the first sample
};

class ParakeetModel {
  public:
    static constexpr const char* kConfigFile = "config.json";
    static constexpr const char* kWeightsFile = "model.safetensors";

    // Throws kessa::Error ("The speech model could not be loaded: …") naming what does not fit. The
    // encoder's products run in `precision`.
    static std::unique_ptr<ParakeetModel> load(const std::filesystem::path& folder,
                                               ParakeetPrecision precision = ParakeetPrecision::int8);
    // A model from weights made elsewhere (the benchmark's random full-size model); their shapes are
    // the caller's to get right.
    static std::unique_ptr<ParakeetModel> fromParts(ParakeetConfig config, ParakeetWeights weights);
    ParakeetModel(const ParakeetModel&) = delete;
    ParakeetModel& operator=(const ParakeetModel&) = delete;

    const ParakeetConfig& config() const { return config_; }

    ParakeetMatrix features(const float* samples, size_t count) const { return frontEnd_.features(samples, count); }
    ParakeetMatrix encode(const ParakeetMatrix& features) const { return encoder_.encode(features); }
    std::vector<ParakeetToken> decode(const ParakeetMatrix& rows) const { return decoder_.decode(rows); }
    ParakeetMatrix firstLogits(const ParakeetMatrix& rows) const { return decoder_.firstLogits(rows); }
    ParakeetResult transcribe(const float* samples, size_t count) const;

  private:
    ParakeetModel(ParakeetConfig config, ParakeetWeights weights);

    const ParakeetConfig config_;
    const ParakeetWeights weights_;
    const ParakeetFrontEnd frontEnd_;
    const ParakeetEncoder encoder_;
    const ParakeetDecoder decoder_;
};

}  // namespace kessa

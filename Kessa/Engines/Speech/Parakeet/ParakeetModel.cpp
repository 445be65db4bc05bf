#include "Kessa/Engines/Speech/Parakeet/ParakeetModel.h"

#include <algorithm>

#include "Kessa/Engines/Speech/Parakeet/ParakeetThreads.h"

namespace kessa {

ParakeetModel::ParakeetModel(ParakeetConfig config, ParakeetWeights weights)
    : config_(std::move(config)), weights_(std::move(weights)), frontEnd_(config_), encoder_(config_, weights_),
      decoder_(config_, weights_) {}

std::unique_ptr<ParakeetModel> ParakeetModel::load(const std::filesystem::path& folder, ParakeetPrecision precision) {
    ParakeetConfig config = ParakeetConfig::load(folder / kConfigFile);
    ParakeetWeights weights = ParakeetWeights::load(folder / kWeightsFile, config, precision);
    return fromParts(std::move(config), std::move(weights));
}

std::unique_ptr<ParakeetModel> ParakeetModel::fromParts(ParakeetConfig config, ParakeetWeights weights) {
    fitParakeetThreadsToLoad();
    useParakeetThreads();
    return std::unique_ptr<ParakeetModel>(new ParakeetModel(std::move(config), std::move(weights)));
}

ParakeetResult ParakeetModel::transcribe(const float* samples, size_t count) const {
    ParakeetResult result;
    result.tokens = decode(encode(features(samples, count)));
    result.text = tokenText(result.tokens, config_.vocabulary);
    result.words = tokenWords(result.tokens, config_.vocabulary, config_.frameSeconds());
    // The last token's duration may reach past the last frame; no word ends after the audio, so that
    // the words of two utterances cut apart never overlap.
    const double audioSeconds = static_cast<double>(count) / config_.sampleRate;
    for (SpeechWord& word : result.words) {
        word.start = std::min(word.start, audioSeconds);
        word.end = std::min(word.end, audioSeconds);
    }
    return result;
}

}  // namespace kessa

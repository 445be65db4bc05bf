// The prediction network (stacked LSTM over the tokens emitted so far) and the joint network, driven by
// greedy token-and-duration decoding over one utterance's encoder rows; then the tokens as text and as
// timed words. Holds no state between calls; safe to use from many threads at once.
#pragma once

#include <string>
#include <vector>

#include "Kessa/Engines/Speech/Parakeet/ParakeetConfig.h"
#include "Kessa/Engines/Speech/Parakeet/ParakeetMatrix.h"
#include "Kessa/Engines/Speech/Parakeet/ParakeetWeights.h"
#include "Kessa/Engines/Speech/Parakeet/TdtGreedy.h"
#include "Kessa/Engines/Speech/SpeechTypes.h"

namespace kessa {

class ParakeetDecoder {
  public:
    // Both are borrowed and must outlive the decoder.
    ParakeetDecoder(const ParakeetConfig& config, const ParakeetWeights& weights)
        : config_(config), weights_(weights) {}

    std::vector<ParakeetToken> decode(const ParakeetMatrix& rows) const;
    // The joint network's outputs for every row before any token is emitted, (rows, outputs): what
    // an error in the encoder's rows does to the decisions.
    ParakeetMatrix firstLogits(const ParakeetMatrix& rows) const;

  private:
    const ParakeetConfig& config_;
    const ParakeetWeights& weights_;
};

// The pieces joined, each word-start mark a space, trimmed.
std::string tokenText(const std::vector<ParakeetToken>& tokens, const std::vector<std::string>& vocabulary);

// A word begins at a piece that starts with the word-start mark (or at the first token); it runs from
// its first token's start to its last token's end. Its confidence is the lowest of its tokens'.
std::vector<SpeechWord> tokenWords(const std::vector<ParakeetToken>& tokens,
                                   const std::vector<std::string>& vocabulary, double frameSeconds);

}  // namespace kessa

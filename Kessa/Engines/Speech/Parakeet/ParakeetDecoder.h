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

// The tokens as SentencePiece spells them: "▁" is a space and a piece's leading "▁" starts a word (as
// does the first token); "<unk>" and the other control pieces give nothing; byte pieces ("<0xNN>") in a
// row are joined into UTF-8, a byte that fits no character becoming U+FFFD. A word runs from its first
// token's start to its last token's end, and its confidence is the lowest of its tokens'.
std::vector<SpeechWord> tokenWords(const std::vector<ParakeetToken>& tokens,
                                   const std::vector<std::string>& vocabulary, double frameSeconds);
// The words' texts joined by single spaces.
std::string tokenText(const std::vector<ParakeetToken>& tokens, const std::vector<std::string>& vocabulary);

}  // namespace kessa

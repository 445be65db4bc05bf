// The transducer's encoder: log-mel frames to one row per eight frames, through the strided
// convolutions and the conformer blocks (relative-position attention over the whole utterance). Holds
// no state between calls; safe to use from many threads at once.
#pragma once

#include "Kessa/Engines/Speech/Parakeet/ParakeetConfig.h"
#include "Kessa/Engines/Speech/Parakeet/ParakeetMatrix.h"
#include "Kessa/Engines/Speech/Parakeet/ParakeetWeights.h"

namespace kessa {

class ParakeetEncoder {
  public:
    // Both are borrowed and must outlive the encoder.
    ParakeetEncoder(const ParakeetConfig& config, const ParakeetWeights& weights)
        : config_(config), weights_(weights) {}

    // (frames, mel bins) in; (rows, model width) out, rows = frames after three halvings.
    ParakeetMatrix encode(const ParakeetMatrix& features) const;
    // The subsampling alone: (frames, mel bins) to (rows, model width).
    ParakeetMatrix subsample(const ParakeetMatrix& features) const;

  private:
    void block(const ParakeetLayer& layer, ParakeetMatrix& x, const ParakeetMatrix& positions) const;
    // Whether every layer can run by rows: our own kernels or float products, the query and key as one.
    bool runsByRows() const;
    void blocksByRows(ParakeetMatrix& x, const ParakeetMatrix& positions) const;

    const ParakeetConfig& config_;
    const ParakeetWeights& weights_;
};

}  // namespace kessa

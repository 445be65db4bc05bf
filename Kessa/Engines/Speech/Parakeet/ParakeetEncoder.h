// The transducer's encoder: log-mel frames to one row per eight frames, through the strided
// convolutions and the conformer blocks (relative-position attention over the whole utterance). Keeps
// only what depends on no utterance (the layers' position products); safe to use from many threads at
// once.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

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
    // Each layer's position product over the relative positions reach … −reach, a row each. A relative
    // position's row is the same in every utterance, so it is made once, not for every utterance.
    struct PositionProducts {
        int reach = 0;
        std::vector<ParakeetMatrix> layers;
        // The rows of T−1 … −(T−1) for `frames` = T, one after another.
        const float* of(size_t layer, int frames) const { return layers[layer].row(reach - (frames - 1)); }
    };
    // Products that reach `frames` − 1 at least, kept for the next utterances; null past the longest
    // kept.
    std::shared_ptr<const PositionProducts> positionProducts(int frames) const;

    // `kept`: the layer's kept position rows for x's frames (PositionProducts::of), or null, and then
    // the layer makes them from `positions`, the relative positions T−1 … −(T−1).
    void block(const ParakeetLayer& layer, ParakeetMatrix& x, const float* kept,
               const ParakeetMatrix& positions) const;
    // Whether every layer can run by rows: every product our own, the query and key as one.
    bool runsByRows() const;
    void blocksByRows(ParakeetMatrix& x, const PositionProducts* kept, const ParakeetMatrix& positions) const;

    const ParakeetConfig& config_;
    const ParakeetWeights& weights_;
    mutable std::mutex positionsMutex_;
    mutable std::shared_ptr<const PositionProducts> positions_;
};

}  // namespace kessa

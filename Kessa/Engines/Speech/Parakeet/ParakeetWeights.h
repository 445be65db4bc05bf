// The transducer's weights, read from "model.safetensors" (F32, F16 or BF16) into 32-bit floats. Every
// tensor the configuration implies must be there with its exact shape and nothing else may be: a file
// that differs is refused with one sentence naming the first tensor that does not fit.
#pragma once

#include <filesystem>
#include <vector>

#include "Kessa/Engines/Speech/Parakeet/ParakeetConfig.h"
#include "Kessa/Engines/Speech/Parakeet/ParakeetLinear.h"

namespace kessa {

struct ParakeetNorm {
    std::vector<float> weight, bias;
};

struct ParakeetLayer {
    ParakeetNorm feedForward1Norm, attentionNorm, convNorm, feedForward2Norm, outNorm;
    // Linear weights are (out, in); a bias is empty when the file has none.
    ParakeetLinear feedForward1In, feedForward1Out, feedForward2In, feedForward2Out;
    std::vector<float> feedForward1InBias, feedForward1OutBias, feedForward2InBias, feedForward2OutBias;
    ParakeetLinear query, key, value, out, position;
    // Where it is not empty, the query's and key's weights as one (2 width, width), in place of both.
    ParakeetLinear queryKey;
    std::vector<float> queryBias, keyBias, valueBias, outBias;
    std::vector<float> positionBiasU, positionBiasV;  // (heads, head width)
    ParakeetLinear pointwise1;                         // (2 width, width)
    std::vector<float> pointwise1Bias;
    std::vector<float> depthwise, depthwiseBias;       // (width, kernel)
    // The batch norm folded into one scale and shift per channel.
    std::vector<float> normScale, normShift;
    ParakeetLinear pointwise2;                         // (width, width)
    std::vector<float> pointwise2Bias;
};

// The type each group of weights takes: the feed-forward modules' first and second products, the
// attention's query and key, its value, its output, its positions' projection, the convolution module's
// first and second pointwise products, the subsampling's products and the decoder's. An eight-bit
// product fed by a layer norm (the feed-forward modules' first, the attention's query, key and value,
// the convolution's first) has the norm's loud channels moved into its weight.
struct ParakeetScheme {
    ParakeetPrecision feedForwardIn, feedForwardOut, queryKey, value, attentionOut, position, convIn, convOut,
        subsampling, decoder;

    // What load(…, precision) uses: with int8, eight bits where measured to keep the encoder's error
    // within bounds and bfloat16 elsewhere; else that type throughout.
    static ParakeetScheme of(ParakeetPrecision precision);
};

struct ParakeetWeights {
    // Subsampling: the first convolution (channels, 3, 3), two depthwise (channels, 3, 3) and pointwise
    // (channels, channels) pairs, and the output projection with its input reordered to (bin, channel).
    std::vector<float> conv0, conv0Bias;
    std::vector<float> depthwise[2], depthwiseBias[2], pointwiseBias[2];
    ParakeetLinear pointwise[2];
    ParakeetLinear subsamplingOut;
    std::vector<float> subsamplingOutBias;
    std::vector<ParakeetLayer> layers;

    std::vector<float> embedding;  // (vocabulary + 1, prediction width); the last row is the blank's
    // Per recurrent layer, gates in the order input, forget, cell, output: (4 hidden, in).
    std::vector<ParakeetLinear> lstmInput, lstmHidden;
    std::vector<std::vector<float>> lstmBias;
    ParakeetLinear jointPrediction, jointEncoder, jointOut;
    std::vector<float> jointPredictionBias, jointEncoderBias, jointOutBias;

    // The decoder's products that take a row at a time read bfloat16 copies (ParakeetLinear::keepRowHalves);
    // for a decoder asked for in bfloat16, which load does itself.
    void keepDecoderRowHalves();

    // Throws kessa::Error with speechModelLoadError's sentence. The linear and pointwise weights take
    // the scheme's types (ParakeetScheme::of(precision)); the convolutions, norms, biases and the
    // embedding stay in float. The weights as packed are kept beside the file (ParakeetPackedCache) and
    // mapped from there on the next load while the file is unchanged; a copy that does not fit is made
    // again, one that cannot be written is logged and done without.
    static ParakeetWeights load(const std::filesystem::path& file, const ParakeetConfig& config,
                                ParakeetPrecision precision = ParakeetPrecision::int8);
    // Any other scheme (the benchmark compares them), always from the file.
    static ParakeetWeights load(const std::filesystem::path& file, const ParakeetConfig& config,
                                const ParakeetScheme& scheme);
};

}  // namespace kessa

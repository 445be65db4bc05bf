// A speech model of the published 0.6B shapes (v3's 8192 pieces) with random weights, made in memory:
// speed does not depend on the weights' values. The same seed gives the same values for either
// precision, so the precisions can be compared.
#pragma once

#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "Kessa/Engines/Speech/Parakeet/ParakeetModel.h"

namespace kessa::bench {

inline ParakeetConfig fullConfig() {
    nlohmann::json vocabulary = nlohmann::json::array();
    for (int i = 0; i < 8192; ++i) vocabulary.push_back((i % 3 ? "" : "\u2581") + std::to_string(i));
    const nlohmann::json config = {
        {"preprocessor",
         {{"sample_rate", 16000},
          {"normalize", "per_feature"},
          {"window_size", 0.025},
          {"window_stride", 0.01},
          {"window", "hann"},
          {"features", 128},
          {"n_fft", 512}}},
        {"encoder",
         {{"feat_in", 128},
          {"n_layers", 24},
          {"d_model", 1024},
          {"n_heads", 8},
          {"ff_expansion_factor", 4},
          {"subsampling", "dw_striding"},
          {"subsampling_factor", 8},
          {"subsampling_conv_channels", 256},
          {"self_attention_model", "rel_pos"},
          {"conv_kernel_size", 9},
          {"conv_norm_type", "batch_norm"},
          {"use_bias", false},
          {"xscaling", false}}},
        {"decoder", {{"vocab_size", 8192}, {"prednet", {{"pred_hidden", 640}, {"pred_rnn_layers", 2}}}}},
        {"joint",
         {{"num_classes", 8192},
          {"num_extra_outputs", 5},
          {"vocabulary", vocabulary},
          {"jointnet",
           {{"joint_hidden", 640}, {"activation", "relu"}, {"encoder_hidden", 1024}, {"pred_hidden", 640}}}}},
        {"decoding",
         {{"model_type", "tdt"}, {"durations", {0, 1, 2, 3, 4}}, {"greedy", {{"max_symbols", 10}}}}}};
    return ParakeetConfig::parse(config);
}

inline std::mt19937 generator(7);

inline std::vector<float> random(size_t count, double scale, double mean = 0.0) {
    std::normal_distribution<float> normal(0.0f, 1.0f);
    std::vector<float> values(count);
    for (float& v : values) v = static_cast<float>(mean + scale * normal(generator));
    return values;
}

// A random weight of the given type, made one at a time so that the float copies of the whole model
// never exist at once.
inline ParakeetLinear linear(size_t outputs, size_t inputs, ParakeetPrecision type) {
    return ParakeetLinear(random(outputs * inputs, 1.0 / std::sqrt(double(inputs))), int(outputs),
                          int(inputs), type);
}

// The same values for either precision.
inline ParakeetWeights fullWeights(const ParakeetConfig& c, ParakeetPrecision wanted) {
    generator.seed(7);
    const ParakeetScheme scheme = ParakeetScheme::of(wanted);
    const size_t d = c.modelWidth, ch = c.subsamplingChannels, ff = c.feedForwardWidth, h = c.predictionWidth;
    const size_t j = c.jointWidth, bins = c.subsampledBins();
    ParakeetWeights w;
    w.conv0 = random(ch * 9, 1.0 / 3);
    w.conv0Bias = random(ch, 0.1);
    for (int s = 0; s < 2; ++s) {
        w.depthwise[s] = random(ch * 9, 1.0 / 3);
        w.depthwiseBias[s] = random(ch, 0.1);
        w.pointwise[s] = linear(ch, ch, scheme.subsampling);
        w.pointwiseBias[s] = random(ch, 0.1);
    }
    w.subsamplingOut = linear(d, ch * bins, scheme.subsampling);
    w.subsamplingOutBias = random(d, 0.1);
    for (int i = 0; i < c.layers; ++i) {
        ParakeetLayer l;
        for (ParakeetNorm* norm :
             {&l.feedForward1Norm, &l.attentionNorm, &l.convNorm, &l.feedForward2Norm, &l.outNorm})
            *norm = {random(d, 0.1, 1.0), random(d, 0.1)};
        l.feedForward1In = linear(ff, d, scheme.feedForwardIn);
        l.feedForward1Out = linear(d, ff, scheme.feedForwardOut);
        l.feedForward2In = linear(ff, d, scheme.feedForwardIn);
        l.feedForward2Out = linear(d, ff, scheme.feedForwardOut);
        // As the loader joins them.
        if (parakeetOwnIntegers() && scheme.queryKey == ParakeetPrecision::int8) {
            l.queryKey = linear(2 * d, d, scheme.queryKey);
        } else {
            l.query = linear(d, d, scheme.queryKey);
            l.key = linear(d, d, scheme.queryKey);
        }
        l.value = linear(d, d, scheme.value);
        l.out = linear(d, d, scheme.attentionOut);
        l.position = linear(d, d, scheme.position);
        l.positionBiasU = random(d, 0.3);
        l.positionBiasV = random(d, 0.3);
        l.pointwise1 = linear(2 * d, d, scheme.convIn);
        l.depthwise = random(d * c.convKernel, 1.0 / 3);
        l.normScale = random(d, 0.1, 1.0);
        l.normShift = random(d, 0.1);
        l.pointwise2 = linear(d, d, scheme.convOut);
        w.layers.push_back(std::move(l));
    }
    w.embedding = random((c.vocabularySize + 1) * h, 1.0);
    for (int layer = 0; layer < c.predictionLayers; ++layer) {
        w.lstmInput.push_back(linear(4 * h, h, scheme.decoder));
        w.lstmHidden.push_back(linear(4 * h, h, scheme.decoder));
        w.lstmBias.push_back(random(4 * h, 0.3));
    }
    w.jointPrediction = linear(j, h, scheme.decoder);
    w.jointPredictionBias = random(j, 0.1);
    w.jointEncoder = linear(j, d, scheme.decoder);
    w.jointEncoderBias = random(j, 0.1);
    w.jointOut = linear(c.jointOutputs(), j, scheme.decoder);
    w.jointOutBias = random(c.jointOutputs(), 0.1);
    if (scheme.decoder == ParakeetPrecision::bfloat16) w.keepDecoderRowHalves();
    return w;
}

inline std::unique_ptr<ParakeetModel> fullModel(ParakeetPrecision wanted) {
    ParakeetConfig config = fullConfig();
    ParakeetWeights weights = fullWeights(config, wanted);
    return ParakeetModel::fromParts(std::move(config), std::move(weights));
}

// Voiced-sounding samples: a tone under a slow swell, with noise.
inline std::vector<float> speechLike(double seconds) {
    std::vector<float> samples(static_cast<size_t>(seconds * 16000));
    std::normal_distribution<float> noise(0.0f, 0.05f);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.3f * std::sin(float(i) * 0.07f) * std::sin(float(i) * 0.0003f) + noise(generator);
    return samples;
}

}  // namespace kessa::bench

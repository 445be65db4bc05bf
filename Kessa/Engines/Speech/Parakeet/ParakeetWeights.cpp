#include "Kessa/Engines/Speech/Parakeet/ParakeetWeights.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>

#include "Kessa/Engines/LanguageModel/Half.h"
#include "Kessa/Engines/LanguageModel/Safetensors.h"
#include "Kessa/Engines/Speech/Parakeet/ParakeetPackedCache.h"
#include "Kessa/Engines/Speech/Parakeet/ParakeetThreads.h"
#include "KessaCore/Base/Error.h"
#include "KessaCore/Base/Log.h"

namespace kessa {

namespace {

[[noreturn]] void fail(const std::string& detail) {
    throw Error(speechModelLoadError(detail));
}

std::string shapeText(const std::vector<int64_t>& shape) {
    std::string text = "[";
    for (size_t i = 0; i < shape.size(); ++i) text += (i ? ", " : "") + std::to_string(shape[i]);
    return text + "]";
}

// The cache lacks something the load asks for; the load starts again from the model file.
struct CacheMiss {};

// Hands out each expected tensor once, checked and widened to floats, and remembers which it handed out;
// or, made from the packed cache, hands out its entries instead and never opens the model file.
class Reader {
  public:
    // What it hands out and packs is noted in `writer`, for the cache.
    Reader(const std::filesystem::path& file, ParakeetPackedCache::Writer& writer) : writer_(&writer) {
        try {
            weights_ = SafetensorsWeights::openFile(file);
        } catch (const Error& error) {
            // The reader's sentences name the language model; keep their detail under our own.
            const std::string prefix = modelLoadError("");
            std::string detail = error.what();
            if (detail.rfind(prefix, 0) == 0) detail = detail.substr(prefix.size());
            fail(detail);
        }
    }
    explicit Reader(const ParakeetPackedCache& cache) : cache_(&cache) {}

    std::vector<float> take(const std::string& name, const std::vector<int64_t>& shape) {
        if (cache_) {
            size_t count = 1;
            for (int64_t n : shape) count *= size_t(n);
            auto values = cache_->floats(name, count);
            if (!values) throw CacheMiss{};
            return std::move(*values);
        }
        if (!weights_.contains(name)) fail("the tensor " + name + " is missing from model.safetensors.");
        const TensorView& view = weights_.tensor(name);
        if (view.shape != shape)
            fail("the tensor " + name + " has the shape " + shapeText(view.shape) +
                 " where the configuration implies " + shapeText(shape) + ".");
        std::vector<float> values = widen(name, view);
        if (!packing_) writer_->add(name, values);
        return values;
    }

    // A weight packed from what `weight` takes (the tensor `name`, perhaps rearranged), or the cache's.
    template <class Weight>
    ParakeetLinear linear(const std::string& name, int64_t outputs, int64_t inputs,
                          ParakeetPrecision precision, Weight weight) {
        if (cache_) {
            auto made = cache_->linear(name, int(outputs), int(inputs), precision);
            if (!made) throw CacheMiss{};
            return std::move(*made);
        }
        // The float weight is the cache's only as packed.
        packing_ = true;
        ParakeetLinear made(weight(), int(outputs), int(inputs), precision);
        packing_ = false;
        writer_->add(name, made, precision);
        return made;
    }

    // Whether this reader hands out the cache's entries.
    bool cached() const { return cache_ != nullptr; }
    // A tensor read to be changed and then packed with pack(): the cache keeps it only as packed.
    std::vector<float> raw(const std::string& name, const std::vector<int64_t>& shape) {
        packing_ = true;
        std::vector<float> values = take(name, shape);
        packing_ = false;
        return values;
    }
    // `columnFactors`: what smoothInto multiplied the weight's columns by.
    ParakeetLinear pack(const std::string& name, const std::vector<float>& weight, int64_t outputs,
                        int64_t inputs, ParakeetPrecision precision,
                        const std::vector<float>& columnFactors) {
        ParakeetLinear made(weight, int(outputs), int(inputs), precision);
        writer_->add(name, made, precision, columnFactors);
        return made;
    }
    // A tensor taken and then changed: the cache keeps it as changed.
    void replace(const std::string& name, const std::vector<float>& values) {
        if (writer_) writer_->add(name, values);
    }

    // A bias that the configuration's use_bias asks for; when it does not, the tensor must be absent and
    // is reported as unexpected at the end.
    std::vector<float> bias(const std::string& name, int64_t size, bool wanted) {
        return wanted ? take(name, {size}) : std::vector<float>{};
    }

    // A recurrent layer's matrix, stored (4 hidden, in) or, by older converters, (in, 4 hidden).
    std::vector<float> gates(const std::string& name, int64_t rows, int64_t columns) {
        if (weights_.contains(name) && rows != columns &&
            weights_.tensor(name).shape == std::vector<int64_t>{columns, rows}) {
            const std::vector<float> stored = take(name, {columns, rows});
            std::vector<float> result(stored.size());
            for (int64_t r = 0; r < rows; ++r)
                for (int64_t c = 0; c < columns; ++c) result[r * columns + c] = stored[c * rows + r];
            return result;
        }
        return take(name, {rows, columns});
    }

    void refuseOthers() const {
        if (cache_) return;  // made from a file that passed
        for (const auto& [name, view] : weights_.tensors())
            if (!taken_.count(name))
                fail("model.safetensors holds the tensor " + name +
                     ", which the configuration does not have.");
    }

  private:
    // The file's pages of a tensor once read, dropped from this process: the model is read once, and the
    // mapped file would otherwise stay resident beside the weights made from it. They stay in the page
    // cache (MADV_PAGEOUT would evict them, and every start would read the whole file from disk again).
    static void release(const TensorView& view) {
        static const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
        const auto begin = reinterpret_cast<uintptr_t>(view.data);
        const uintptr_t first = (begin + page - 1) / page * page;
        const uintptr_t last = (begin + view.bytes) / page * page;
        if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
    }

    std::vector<float> widen(const std::string& name, const TensorView& view) {
        taken_.insert(name);
        const size_t count = static_cast<size_t>(view.elements());
        std::vector<float> values(count);
        switch (view.type) {
            case TensorType::float32:
                std::memcpy(values.data(), view.data, count * 4);
                break;
            case TensorType::float16:
            case TensorType::bfloat16: {
                const bool brain = view.type == TensorType::bfloat16;
                for (size_t i = 0; i < count; ++i) {
                    uint16_t bits;
                    std::memcpy(&bits, view.data + 2 * i, 2);
                    values[i] = brain ? bfloat16ToFloat(bits) : float16ToFloat(bits);
                }
                break;
            }
            default:
                fail("the tensor " + name + " is not stored as F32, F16 or BF16.");
        }
        for (float v : values)
            if (!std::isfinite(v)) fail("the tensor " + name + " holds a value that is not a number.");
        release(view);
        return values;
    }

    SafetensorsWeights weights_;
    std::set<std::string> taken_;
    const ParakeetPackedCache* cache_ = nullptr;
    ParakeetPackedCache::Writer* writer_ = nullptr;
    bool packing_ = false;
};

// A layer norm's few loud channels (trained norms give some gains of tens) would set the scale of every
// row quantised after it and leave the other channels a few levels each. Dividing channel j of the norm
// by s_j and multiplying the weights' column j by it changes nothing in real numbers; with
// s_j = √(a_j / w_j), a_j = |gain_j| + |bias_j| the channel's size (its normalised input has unit
// spread) and w_j the columns' largest magnitude, both operands then span alike. Returns the s_j (the
// packed copy keeps them, to keep a BF16 model's weights as halves).
std::vector<float> smoothInto(ParakeetNorm& norm, const std::vector<std::vector<float>*>& weights,
                              size_t inputs) {
    std::vector<float> column(inputs, 0.0f);
    for (const auto* weight : weights)
        for (size_t i = 0; i < weight->size(); ++i)
            column[i % inputs] = std::max(column[i % inputs], std::fabs((*weight)[i]));
    std::vector<float> factor(inputs, 1.0f);
    for (size_t j = 0; j < inputs; ++j) {
        const float size = std::fabs(norm.weight[j]) + std::fabs(norm.bias[j]);
        if (size > 0 && column[j] > 0) factor[j] = std::sqrt(size / column[j]);
        norm.weight[j] /= factor[j];
        norm.bias[j] /= factor[j];
    }
    for (auto* weight : weights)
        for (size_t i = 0; i < weight->size(); ++i) (*weight)[i] *= factor[i % inputs];
    return factor;
}

}  // namespace

ParakeetScheme ParakeetScheme::of(ParakeetPrecision precision) {
    if (precision != ParakeetPrecision::int8)
        return {precision, precision, precision, precision, precision, precision, precision, precision, precision,
                precision};
    if (parakeetOwnIntegers()) {
        // Our own kernels scale each group of a row's inputs, which holds the heavy-tailed inputs too.
        // Measured against the float64 reference at full size (BM_AccuracyAgainstOracle, rows' RMS
        // relative error, the bound 3 %): this scheme 2.7-2.8 %; the attention's value in eight bits
        // as well 3.1-3.2 %, its output 3.5-3.9 %, both 3.9-4.2 % (a score's error scales a whole row
        // of values, and the output's inputs are those sums); the query, key and positions' projection
        // cost nothing measurable, and in eight bits they take a third of the attention's weights' room;
        // the positions' projection in eight bits also moves a token of the small reference model's
        // speech on AVX-VNNI. On the small reference model the subsampling's products alone put the
        // rows 1.1 % off. On AVX2, whose rows take seven bits (Int8Format), this scheme measures 2.8 /
        // 2.3 / 2.7 % (five seconds, long, speech); centred rows in groups of 64 put it at 3.7-3.9 %,
        // seven-bit weights at 3.6-4.1 %; the value in eight bits as well 3.1 / 2.6 / 3.5 %, the output
        // 3.2 / 3.1 / 3.6 %.
        const ParakeetPrecision i = ParakeetPrecision::int8, wide = ParakeetPrecision::bfloat16;
        // clang-format off
        return {.feedForwardIn = i, .feedForwardOut = i, .queryKey = i, .value = wide, .attentionOut = wide,
                .position = wide, .convIn = i, .convOut = i, .subsampling = wide, .decoder = wide};
        // clang-format on
    }
    // Measured at full size against the float64 reference (ParakeetBench's BM_AccuracyAgainstOracle):
    // the feed-forward modules' first products in eight bits alone put the encoder's rows 3.5-3.7 % off,
    // the convolution's first 1.8 %, both 4.0-4.2 %, where the bound is 3 %.
    const ParakeetPrecision wide = unnormalisedInput(precision);
    return {.feedForwardIn = wide,
            .feedForwardOut = wide,
            .queryKey = wide,
            .value = wide,
            .attentionOut = wide,
            .position = wide,
            .convIn = ParakeetPrecision::int8,
            .convOut = wide,
            .subsampling = wide,
            .decoder = wide};
}

namespace {

ParakeetWeights build(Reader& reader, const ParakeetConfig& c, const ParakeetScheme& scheme) {
    ParakeetWeights w;
    const int64_t channels = c.subsamplingChannels, width = c.modelWidth, bins = c.subsampledBins();
    const std::string pre = "encoder.pre_encode.";
    w.conv0 = reader.take(pre + "conv.0.weight", {channels, 3, 3, 1});
    w.conv0Bias = reader.take(pre + "conv.0.bias", {channels});
    for (int stage = 0; stage < 2; ++stage) {
        const std::string depthwise = pre + "conv." + std::to_string(2 + 3 * stage) + ".";
        const std::string pointwise = pre + "conv." + std::to_string(3 + 3 * stage) + ".";
        w.depthwise[stage] = reader.take(depthwise + "weight", {channels, 3, 3, 1});
        w.depthwiseBias[stage] = reader.take(depthwise + "bias", {channels});
        w.pointwise[stage] = reader.linear(pointwise + "weight", channels, channels, scheme.subsampling, [&] {
            return reader.take(pointwise + "weight", {channels, 1, 1, channels});
        });
        w.pointwiseBias[stage] = reader.take(pointwise + "bias", {channels});
    }
    // Stored with its input in (channel, bin) order; the runtime's rows come out in (bin, channel) order.
    w.subsamplingOut = reader.linear(pre + "out.weight", width, channels * bins, scheme.subsampling, [&] {
        const std::vector<float> out = reader.take(pre + "out.weight", {width, channels * bins});
        std::vector<float> reordered(out.size());
        for (int64_t o = 0; o < width; ++o)
            for (int64_t ch = 0; ch < channels; ++ch)
                for (int64_t b = 0; b < bins; ++b)
                    reordered[(o * bins + b) * channels + ch] = out[(o * channels + ch) * bins + b];
        return reordered;
    });
    w.subsamplingOutBias = reader.take(pre + "out.bias", {width});

    const int64_t ff = c.feedForwardWidth, heads = c.heads, headWidth = c.headWidth(), kernel = c.convKernel;
    for (int i = 0; i < c.layers; ++i) {
        const std::string p = "encoder.layers." + std::to_string(i) + ".";
        ParakeetLayer l;
        auto norm = [&](const std::string& name) {
            return ParakeetNorm{reader.take(p + name + ".weight", {width}),
                                reader.take(p + name + ".bias", {width})};
        };
        // Each weight passes through float copies that are freed once it is packed; the packed weights
        // made after them pin the heap, so the freed pages between stay resident unless handed back.
        auto packed = [&](const std::string& name, std::vector<int64_t> shape, int64_t outputs,
                          int64_t inputs, ParakeetPrecision wanted) {
            ParakeetLinear weight = reader.linear(p + name, outputs, inputs, wanted,
                                                  [&] { return reader.take(p + name, shape); });
            ::malloc_trim(0);
            return weight;
        };
        auto linear = [&](const std::string& name, int64_t outputs, int64_t inputs, std::vector<float>& bias,
                          ParakeetPrecision wanted) {
            ParakeetLinear weight = packed(name + ".weight", {outputs, inputs}, outputs, inputs, wanted);
            bias = reader.bias(p + name + ".bias", outputs, c.useBias);
            return weight;
        };
        // The products a layer norm feeds (`names`, each `shape`, (outputs, width) as a matrix), read whole
        // so that in eight bits the norm's loud channels move into them before they are packed; the cache
        // keeps the norm as moved, beside the products as packed.
        // The products a layer norm feeds (`names`, each `shape`, (outputs, width) as a matrix, in
        // `wanted`), read whole so that when any is in eight bits the norm's loud channels move into them
        // before they are packed; the cache keeps the norm as moved, beside the products as packed.
        auto normFed = [&](ParakeetNorm& fed, const std::string& normName,
                           const std::vector<std::string>& names, const std::vector<int64_t>& shape,
                           int64_t outputs, const std::vector<ParakeetPrecision>& wanted) {
            std::vector<ParakeetLinear> made;
            if (reader.cached() ||
                std::find(wanted.begin(), wanted.end(), ParakeetPrecision::int8) == wanted.end()) {
                for (size_t i = 0; i < names.size(); ++i)
                    made.push_back(packed(names[i], shape, outputs, width, wanted[i]));
                return made;
            }
            std::vector<std::vector<float>> read;
            for (const std::string& name : names) read.push_back(reader.raw(p + name, shape));
            std::vector<std::vector<float>*> weights;
            for (auto& weight : read) weights.push_back(&weight);
            const std::vector<float> factors = smoothInto(fed, weights, size_t(width));
            reader.replace(p + normName + ".weight", fed.weight);
            reader.replace(p + normName + ".bias", fed.bias);
            for (size_t i = 0; i < names.size(); ++i) {
                made.push_back(reader.pack(p + names[i], read[i], outputs, width, wanted[i], factors));
                std::vector<float>().swap(read[i]);
                ::malloc_trim(0);
            }
            return made;
        };
        auto feedForwardIn = [&](ParakeetNorm& fed, const std::string& normName, const std::string& name,
                                 std::vector<float>& bias) {
            ParakeetLinear made = std::move(
                normFed(fed, normName, {name + ".weight"}, {ff, width}, ff, {scheme.feedForwardIn})[0]);
            bias = reader.bias(p + name + ".bias", ff, c.useBias);
            return made;
        };
        l.feedForward1Norm = norm("norm_feed_forward1");
        l.feedForward1In = feedForwardIn(l.feedForward1Norm, "norm_feed_forward1", "feed_forward1.linear1",
                                         l.feedForward1InBias);
        l.feedForward1Out =
            linear("feed_forward1.linear2", width, ff, l.feedForward1OutBias, scheme.feedForwardOut);
        l.attentionNorm = norm("norm_self_att");
        {
            const std::string a = "self_attn.linear_";
            // On our own kernels the query and key are one product of twice the width (the query's
            // outputs, then the key's): their rows are read and quantised once, by one team.
            const bool joined = parakeetOwnIntegers() && scheme.queryKey == ParakeetPrecision::int8;
            if (!joined) {
                auto made =
                    normFed(l.attentionNorm, "norm_self_att", {a + "q.weight", a + "k.weight", a + "v.weight"},
                            {width, width}, width, {scheme.queryKey, scheme.queryKey, scheme.value});
                l.query = std::move(made[0]);
                l.key = std::move(made[1]);
                l.value = std::move(made[2]);
            } else if (reader.cached()) {
                l.queryKey = reader.linear(p + a + "qk.weight", 2 * width, width, scheme.queryKey,
                                           [] { return std::vector<float>{}; });
                l.value = packed(a + "v.weight", {width, width}, width, width, scheme.value);
            } else {
                std::vector<std::vector<float>> read;
                for (const char* name : {"q", "k", "v"})
                    read.push_back(reader.raw(p + a + name + ".weight", {width, width}));
                const std::vector<float> factors =
                    smoothInto(l.attentionNorm, {&read[0], &read[1], &read[2]}, size_t(width));
                reader.replace(p + "norm_self_att.weight", l.attentionNorm.weight);
                reader.replace(p + "norm_self_att.bias", l.attentionNorm.bias);
                read[0].insert(read[0].end(), read[1].begin(), read[1].end());
                std::vector<float>().swap(read[1]);
                l.queryKey =
                    reader.pack(p + a + "qk.weight", read[0], 2 * width, width, scheme.queryKey, factors);
                std::vector<float>().swap(read[0]);
                l.value = reader.pack(p + a + "v.weight", read[2], width, width, scheme.value, factors);
                std::vector<float>().swap(read[2]);
                ::malloc_trim(0);
            }
            l.queryBias = reader.bias(p + a + "q.bias", width, c.useBias);
            l.keyBias = reader.bias(p + a + "k.bias", width, c.useBias);
            l.valueBias = reader.bias(p + a + "v.bias", width, c.useBias);
        }
        l.out = linear("self_attn.linear_out", width, width, l.outBias, scheme.attentionOut);
        l.position = packed("self_attn.linear_pos.weight", {width, width}, width, width, scheme.position);
        l.positionBiasU = reader.take(p + "self_attn.pos_bias_u", {heads, headWidth});
        l.positionBiasV = reader.take(p + "self_attn.pos_bias_v", {heads, headWidth});
        l.convNorm = norm("norm_conv");
        l.pointwise1 = std::move(normFed(l.convNorm, "norm_conv", {"conv.pointwise_conv1.weight"},
                                         {2 * width, 1, width}, 2 * width, {scheme.convIn})[0]);
        l.pointwise1Bias = reader.bias(p + "conv.pointwise_conv1.bias", 2 * width, c.useBias);
        l.depthwise = reader.take(p + "conv.depthwise_conv.weight", {width, kernel, 1});
        l.depthwiseBias = reader.bias(p + "conv.depthwise_conv.bias", width, c.useBias);
        const auto scale = reader.take(p + "conv.batch_norm.weight", {width});
        const auto shift = reader.take(p + "conv.batch_norm.bias", {width});
        const auto mean = reader.take(p + "conv.batch_norm.running_mean", {width});
        const auto variance = reader.take(p + "conv.batch_norm.running_var", {width});
        l.normScale.resize(width);
        l.normShift.resize(width);
        for (int64_t ch = 0; ch < width; ++ch) {
            if (variance[ch] < 0)
                fail("the tensor " + p + "conv.batch_norm.running_var holds a negative variance.");
            const double factor = scale[ch] / std::sqrt(double(variance[ch]) + 1e-5);
            l.normScale[ch] = static_cast<float>(factor);
            l.normShift[ch] = static_cast<float>(shift[ch] - mean[ch] * factor);
        }
        l.pointwise2 = packed("conv.pointwise_conv2.weight", {width, 1, width}, width, width, scheme.convOut);
        l.pointwise2Bias = reader.bias(p + "conv.pointwise_conv2.bias", width, c.useBias);
        l.feedForward2Norm = norm("norm_feed_forward2");
        l.feedForward2In = feedForwardIn(l.feedForward2Norm, "norm_feed_forward2", "feed_forward2.linear1",
                                         l.feedForward2InBias);
        l.feedForward2Out =
            linear("feed_forward2.linear2", width, ff, l.feedForward2OutBias, scheme.feedForwardOut);
        l.outNorm = norm("norm_out");
        w.layers.push_back(std::move(l));
    }

    // The decoder is small beside the encoder and its errors feed back through the recurrence.
    const int64_t vocabulary = c.vocabularySize, hidden = c.predictionWidth, joint = c.jointWidth;
    const ParakeetPrecision precision = scheme.decoder;
    w.embedding = reader.take("decoder.prediction.embed.weight", {vocabulary + 1, hidden});
    for (int layer = 0; layer < c.predictionLayers; ++layer) {
        const std::string p = "decoder.prediction.dec_rnn.lstm." + std::to_string(layer) + ".";
        for (const char* name : {"Wx", "Wh"})
            (name[1] == 'x' ? w.lstmInput : w.lstmHidden)
                .push_back(reader.linear(p + name, 4 * hidden, hidden, precision,
                                         [&] { return reader.gates(p + name, 4 * hidden, hidden); }));
        w.lstmBias.push_back(reader.take(p + "bias", {4 * hidden}));
        ::malloc_trim(0);
    }
    w.jointPrediction = reader.linear("joint.pred.weight", joint, hidden, precision, [&] {
        return reader.take("joint.pred.weight", {joint, hidden});
    });
    w.jointPredictionBias = reader.take("joint.pred.bias", {joint});
    w.jointEncoder = reader.linear("joint.enc.weight", joint, width, precision, [&] {
        return reader.take("joint.enc.weight", {joint, width});
    });
    w.jointEncoderBias = reader.take("joint.enc.bias", {joint});
    w.jointOut = reader.linear("joint.joint_net.2.weight", c.jointOutputs(), joint, precision, [&] {
        return reader.take("joint.joint_net.2.weight", {c.jointOutputs(), joint});
    });
    w.jointOutBias = reader.take("joint.joint_net.2.bias", {c.jointOutputs()});
    if (precision == ParakeetPrecision::bfloat16) w.keepDecoderRowHalves();
    reader.refuseOthers();
    ::malloc_trim(0);
    return w;
}

}  // namespace

void ParakeetWeights::keepDecoderRowHalves() {
    // The joint's encoder projection takes every frame at once and stays as it is.
    for (auto* linears : {&lstmInput, &lstmHidden})
        for (ParakeetLinear& linear : *linears) linear.keepRowHalves();
    jointPrediction.keepRowHalves();
    jointOut.keepRowHalves();
}

ParakeetWeights ParakeetWeights::load(const std::filesystem::path& file, const ParakeetConfig& c,
                                      ParakeetPrecision precision) {
    // The copy's key names the team oneDNN packs for: take the products' team first, so that the key and
    // the packing agree with the loads after this one whatever team the process started with.
    useParakeetThreads();
    const std::filesystem::path cacheFile = file.parent_path() / ParakeetPackedCache::fileName(precision);
    const std::string key = ParakeetPackedCache::key(file, c, precision);
    if (!key.empty()) {
        std::string why;
        if (const auto cache = ParakeetPackedCache::open(cacheFile, key, why)) {
            try {
                Reader reader(*cache);
                return build(reader, c, ParakeetScheme::of(precision));
            } catch (const CacheMiss&) {
                why = "it lacks a weight the model needs";
            }
        }
        if (!why.empty())
            log("Kessa packs the speech model's weights again: its packed copy is unusable (" + why + ").");
    }
    ParakeetPackedCache::Writer writer;
    Reader reader(file, writer);
    ParakeetWeights w = build(reader, c, ParakeetScheme::of(precision));
    if (!key.empty()) try {
            writer.write(cacheFile, key);
        } catch (const Error& error) {
            log(std::string("Kessa loads the speech model without a packed copy: ") + error.what());
        }
    return w;
}

ParakeetWeights ParakeetWeights::load(const std::filesystem::path& file, const ParakeetConfig& c,
                                      const ParakeetScheme& scheme) {
    ParakeetPackedCache::Writer unused;
    Reader reader(file, unused);
    return build(reader, c, scheme);
}

}  // namespace kessa

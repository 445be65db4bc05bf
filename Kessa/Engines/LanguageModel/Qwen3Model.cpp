#include "Kessa/Engines/LanguageModel/Qwen3Model.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <functional>
#include <thread>

#include "Kessa/Engines/LanguageModel/Half.h"
#include "KessaCore/Base/Error.h"

namespace kessa {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& detail) {
    throw Error(modelLoadError(detail));
}

int positiveInt(const nlohmann::json& config, const char* key, int largest) {
    if (!config.contains(key) || !config[key].is_number_integer())
        fail(std::string("config.json lacks ") + key + ".");
    const int64_t value = config[key].get<int64_t>();
    if (value <= 0 || value > largest) fail(std::string("config.json has an out-of-range ") + key + ".");
    return int(value);
}

float positiveFloat(const nlohmann::json& config, const char* key, float fallback) {
    if (!config.contains(key)) return fallback;
    if (!config[key].is_number() || !(config[key].get<double>() > 0))
        fail(std::string("config.json has an invalid ") + key + ".");
    return config[key].get<float>();
}

std::vector<float> floatVector(const SafetensorsWeights& weights, const std::string& name, int size) {
    const TensorView& tensor = weights.tensor(name);
    if (tensor.shape != std::vector<int64_t>{size}) fail(name + " has the wrong shape.");
    std::vector<float> out(static_cast<size_t>(size));
    for (int i = 0; i < size; ++i) {
        switch (tensor.type) {
            case TensorType::bfloat16:
                out[i] = bfloat16ToFloat(reinterpret_cast<const uint16_t*>(tensor.data)[i]);
                break;
            case TensorType::float16:
                out[i] = float16ToFloat(reinterpret_cast<const uint16_t*>(tensor.data)[i]);
                break;
            case TensorType::float32:
                out[i] = reinterpret_cast<const float*>(tensor.data)[i];
                break;
            default:
                fail(name + " has an unsupported type.");
        }
    }
    return out;
}

QuantizedMatrix quantizedMatrix(const SafetensorsWeights& weights, const std::string& prefix, int rows,
                                int columns, const Qwen3Config& config) {
    const TensorView& packed = weights.tensor(prefix + ".weight");
    const TensorView& scales = weights.tensor(prefix + ".scales");
    const TensorView& biases = weights.tensor(prefix + ".biases");
    const int groups = columns / config.groupSize;
    if (packed.type != TensorType::uint32 || packed.shape != std::vector<int64_t>{rows, columns / 8})
        fail(prefix + ".weight is not a 4-bit matrix of the configured shape.");
    for (const TensorView* part : {&scales, &biases}) {
        if (part->type != TensorType::bfloat16 && part->type != TensorType::float16)
            fail(prefix + " has scales or biases of an unsupported type.");
        if (part->shape != std::vector<int64_t>{rows, groups})
            fail(prefix + " has scales or biases of the wrong shape.");
    }
    if (scales.type != biases.type) fail(prefix + " mixes two types of scales and biases.");
    QuantizedMatrix matrix;
    matrix.packed = reinterpret_cast<const uint8_t*>(packed.data);
    matrix.scales = reinterpret_cast<const uint16_t*>(scales.data);
    matrix.biases = reinterpret_cast<const uint16_t*>(biases.data);
    matrix.bfloat16 = scales.type == TensorType::bfloat16;
    matrix.rows = rows;
    matrix.columns = columns;
    matrix.groupSize = config.groupSize;
    return matrix;
}

void rmsNorm(const float* x, const float* weight, int n, float eps, float* out) {
    static const SumOfSquares sumSquares = sumOfSquares();
    const double squares = sumSquares(x, n);
    const float factor = float(1.0 / std::sqrt(squares / n + eps));
    for (int i = 0; i < n; ++i) out[i] = x[i] * factor * weight[i];
}

// Rotates the two halves of a head (pairs i and i + half) by the position's angles.
void rotate(float* head, int headDim, const float* cosines, const float* sines) {
    const int half = headDim / 2;
    for (int i = 0; i < half; ++i) {
        const float a = head[i], b = head[i + half];
        head[i] = a * cosines[i] - b * sines[i];
        head[i + half] = b * cosines[i] + a * sines[i];
    }
}

}  // namespace

Qwen3Config Qwen3Config::parse(const nlohmann::json& json) {
    if (!json.is_object()) fail("config.json is not a JSON object.");
    Qwen3Config config;
    config.hiddenSize = positiveInt(json, "hidden_size", 1 << 16);
    config.layers = positiveInt(json, "num_hidden_layers", 1024);
    config.heads = positiveInt(json, "num_attention_heads", 1024);
    config.kvHeads =
        json.contains("num_key_value_heads") ? positiveInt(json, "num_key_value_heads", 1024) : config.heads;
    config.headDim =
        json.contains("head_dim") ? positiveInt(json, "head_dim", 4096) : config.hiddenSize / config.heads;
    config.intermediateSize = positiveInt(json, "intermediate_size", 1 << 18);
    config.vocabularySize = positiveInt(json, "vocab_size", 1 << 22);
    config.rmsNormEps = positiveFloat(json, "rms_norm_eps", 1e-6f);
    config.ropeTheta = positiveFloat(json, "rope_theta", 1000000.0f);
    // A value beyond a float's range turns infinite (or zero), which no layer can compute with.
    for (const auto& [key, value] :
         {std::pair{"rms_norm_eps", config.rmsNormEps}, std::pair{"rope_theta", config.ropeTheta}})
        if (!std::isfinite(value) || !(value > 0))
            fail(std::string("config.json has an invalid ") + key + ".");
    if (json.contains("tie_word_embeddings") && json["tie_word_embeddings"].is_boolean())
        config.tiedEmbeddings = json["tie_word_embeddings"].get<bool>();
    if (!json.contains("quantization") || !json["quantization"].is_object())
        fail("the model is not quantised.");
    const auto& quantization = json["quantization"];
    config.groupSize = positiveInt(quantization, "group_size", 1 << 16);
    config.bits = positiveInt(quantization, "bits", 32);
    if (config.bits != 4) fail("only 4-bit weights are supported.");
    if (config.groupSize % kActivationBlock != 0)
        fail("the quantisation group size must be a multiple of 64.");
    if (config.heads % config.kvHeads != 0)
        fail("the attention heads do not divide into the key-value heads.");
    if (config.headDim <= 0) fail("config.json gives a head size of zero.");
    if (config.headDim % 2 != 0) fail("the head size must be even.");
    for (int64_t width : {int64_t(config.hiddenSize), int64_t(config.heads) * config.headDim,
                          int64_t(config.intermediateSize)}) {
        if (width % config.groupSize != 0)
            fail("a layer width is not a multiple of the quantisation group size.");
        if (width > kMaxColumns) fail("a layer is wider than this program supports.");
    }
    if (json.contains("eos_token_id")) {
        const auto& eos = json["eos_token_id"];
        if (eos.is_number_integer())
            config.endTokens.push_back(eos.get<int>());
        else if (eos.is_array())
            for (const auto& id : eos)
                if (id.is_number_integer()) config.endTokens.push_back(id.get<int>());
    }
    return config;
}

struct Qwen3Model::Scratch {
    int capacity = 0;
    std::vector<float> hidden, normed, queries, keys, values, attended, gate, up, output;
    QuantizedActivations normedActs, attendedActs, middleActs;

    void reserve(const Qwen3Config& c, int tokens) {
        if (tokens <= capacity) return;
        capacity = tokens;
        const size_t t = size_t(tokens);
        hidden.resize(t * c.hiddenSize);
        normed.resize(t * c.hiddenSize);
        queries.resize(t * c.heads * c.headDim);
        keys.resize(t * c.kvHeads * c.headDim);
        values.resize(t * c.kvHeads * c.headDim);
        attended.resize(t * c.heads * c.headDim);
        gate.resize(t * c.intermediateSize);
        up.resize(t * c.intermediateSize);
        output.resize(t * std::max(c.hiddenSize, c.intermediateSize));
    }
};

Qwen3Model::Qwen3Model(Qwen3Config config, SafetensorsWeights weights, std::shared_ptr<ThreadPool> pool)
    : config_(std::move(config)),
      weights_(std::move(weights)),
      pool_(std::move(pool)),
      kernel_(panelKernel(fastestKernelPath())),
      scratch_(std::make_unique<Scratch>()) {
    const Qwen3Config& c = config_;
    embedding_ = quantizedMatrix(weights_, "model.embed_tokens", c.vocabularySize, c.hiddenSize, c);
    tied_ = c.tiedEmbeddings || !weights_.contains("lm_head.weight");
    head_ = panels(tied_ ? "model.embed_tokens" : "lm_head", c.vocabularySize, c.hiddenSize);
    finalNorm_ = floatVector(weights_, "model.norm.weight", c.hiddenSize);
    const int attentionWidth = c.heads * c.headDim, kvWidth = c.kvHeads * c.headDim;
    for (int i = 0; i < c.layers; ++i) {
        const std::string prefix = "model.layers." + std::to_string(i) + ".";
        Layer layer;
        layer.q = panels(prefix + "self_attn.q_proj", attentionWidth, c.hiddenSize);
        layer.k = panels(prefix + "self_attn.k_proj", kvWidth, c.hiddenSize);
        layer.v = panels(prefix + "self_attn.v_proj", kvWidth, c.hiddenSize);
        layer.o = panels(prefix + "self_attn.o_proj", c.hiddenSize, attentionWidth);
        layer.gate = panels(prefix + "mlp.gate_proj", c.intermediateSize, c.hiddenSize);
        layer.up = panels(prefix + "mlp.up_proj", c.intermediateSize, c.hiddenSize);
        layer.down = panels(prefix + "mlp.down_proj", c.hiddenSize, c.intermediateSize);
        layer.inputNorm = floatVector(weights_, prefix + "input_layernorm.weight", c.hiddenSize);
        layer.postNorm = floatVector(weights_, prefix + "post_attention_layernorm.weight", c.hiddenSize);
        layer.qNorm = floatVector(weights_, prefix + "self_attn.q_norm.weight", c.headDim);
        layer.kNorm = floatVector(weights_, prefix + "self_attn.k_norm.weight", c.headDim);
        layers_.push_back(std::move(layer));
    }
}

Qwen3Model::~Qwen3Model() = default;

PanelMatrix Qwen3Model::panels(const std::string& prefix, int rows, int columns) {
    const QuantizedMatrix m = quantizedMatrix(weights_, prefix, rows, columns, config_);
    PanelMatrix out(m);
    pool_->parallelFor(out.panels(), std::max(1, out.panels() / (pool_->threads() * 4)),
                       [&](int first, int last) { out.pack(m, first, last); });
    // The panels hold the same bytes: the mapped ones need not stay in memory too.
    for (const char* part : {".weight", ".scales", ".biases"}) weights_.release(weights_.tensor(prefix + part));
    return out;
}

std::unique_ptr<Qwen3Model> Qwen3Model::load(const fs::path& folder, std::shared_ptr<ThreadPool> pool) {
    std::ifstream stream(folder / "config.json");
    if (!stream) fail("the folder holds no config.json.");
    nlohmann::json json = nlohmann::json::parse(stream, nullptr, false);
    Qwen3Config config = Qwen3Config::parse(json);
    SafetensorsWeights weights = SafetensorsWeights::open(folder);
    return std::unique_ptr<Qwen3Model>(
        new Qwen3Model(std::move(config), std::move(weights), std::move(pool)));
}

size_t Qwen3Model::weightBytes() const {
    // An untied head is read in full and the embedding one row at a time.
    size_t total = 0;
    for (const auto& [name, tensor] : weights_.tensors())
        if (tied_ || !name.starts_with("model.embed_tokens.")) total += tensor.bytes;
    return total;
}

std::unique_ptr<KeyValueCache> Qwen3Model::newCache() const {
    return std::make_unique<KeyValueCache>(config_.layers, config_.kvHeads, config_.headDim);
}

void Qwen3Model::forward(const int32_t* tokens, int count, KeyValueCache& cache, std::vector<float>* logits) {
    if (logits) logits->resize(size_t(config_.vocabularySize));
    for (int done = 0; done < count; done += kPrefillStep) {
        const int block = std::min(kPrefillStep, count - done);
        forwardBlock(tokens + done, block, cache, done + block == count && logits ? logits->data() : nullptr,
                     false);
    }
}

void Qwen3Model::forwardEach(const int32_t* tokens, int count, KeyValueCache& cache,
                             std::vector<float>& logits) {
    const size_t vocabulary = size_t(config_.vocabularySize);
    logits.resize(size_t(count) * vocabulary);
    for (int done = 0; done < count; done += kPrefillStep) {
        const int block = std::min(kPrefillStep, count - done);
        forwardBlock(tokens + done, block, cache, logits.data() + size_t(done) * vocabulary, true);
    }
}

namespace {

// Tiles of tokens whose activations stay in the first-level cache while every panel of a chunk passes them.
int tokenTileOf(const QuantizedActivations& x) {
    constexpr int kTileBytes = 24 << 10, kStep = 8;
    return std::clamp(kTileBytes / x.columns / kStep * kStep, kStep, 64);
}

// Panels [begin, end) of a product for the first `count` activations: out[t × rows + r].
void productPanels(PanelKernel kernel, const PanelMatrix& matrix, int begin, int end,
                   const QuantizedActivations& x, int count, float* out) {
    const int tokenTile = tokenTileOf(x);
    for (int tile = 0; tile < count; tile += tokenTile) {
        const int tokens = std::min(tokenTile, count - tile);
        for (int panel = begin; panel < end; ++panel)
            kernel(matrix, panel, x, tile, tokens, out, size_t(matrix.rows()));
    }
}

// The most a thread asks for ahead of its run: half its second-level cache; 256 KiB measured about 2 %
// of a decoding step faster than 32 and than 1024.
constexpr size_t kAheadBytes = 256 << 10;

}  // namespace

int Qwen3Model::productChunk(int panels) const {
    return std::max(1, std::min(4, panels / (pool_->threads() * 8)));
}

Qwen3Model::LoopStart Qwen3Model::productStart(const PanelMatrix& matrix) const {
    const int chunk = productChunk(matrix.panels());
    return {(matrix.panels() + chunk - 1) / chunk, [&matrix, chunk](int c) {
                return std::pair{&matrix, c * chunk};
            }};
}

Qwen3Model::LoopStart Qwen3Model::gatedStart(const Layer& layer) const {
    constexpr int kPanelsPerBlock = kActivationBlock / kPanelRows;
    return {config_.intermediateSize / kActivationBlock, [&layer](int b) {
                return std::pair{&layer.gate, b * kPanelsPerBlock};
            }};
}

std::pair<const PanelMatrix*, int> Qwen3Model::headPart(const Layer& layer, int kvHead, int part) const {
    const int groupHeads = config_.heads / config_.kvHeads;
    if (part < groupHeads) return {&layer.q, kvHead * groupHeads + part};
    return {part == groupHeads ? &layer.k : &layer.v, kvHead};
}

Qwen3Model::LoopStart Qwen3Model::attentionStart(const Layer& layer) const {
    // As attention() lays out one item per key-value head: the head's parts, then the item, which
    // computes its own parts, its first query head first, where the processors are crowded.
    const Qwen3Config& c = config_;
    const int headPanels = c.headDim / kPanelRows;
    const int parts = pool_->crowded() ? 0 : c.heads / c.kvHeads + 2;
    return {c.kvHeads * (parts + 1), [this, &layer, parts, headPanels](int index) {
                const int kvHead = index / (parts + 1), part = index % (parts + 1);
                if (part == parts && parts > 0) return std::pair<const PanelMatrix*, int>{nullptr, 0};
                const auto [matrix, head] = headPart(layer, kvHead, part == parts ? 0 : part);
                return std::pair{matrix, head * headPanels};
            }};
}

std::function<ThreadPool::Span(int, int)> Qwen3Model::askAhead(const LoopStart* next) {
    if (!next) return {};
    return [next](int self, int runs) {
        const auto [matrix, panel] = next->at(ThreadPool::firstChunkOfRun(next->chunks, self, runs));
        if (!matrix || panel < 0 || panel >= matrix->panels()) return ThreadPool::Span{};
        const size_t left = size_t(matrix->panels() - panel) * size_t(matrix->blocks()) * kPanelBlockBytes;
        return ThreadPool::Span{matrix->block(panel, 0), std::min(kAheadBytes, left)};
    };
}

void Qwen3Model::multiply(std::initializer_list<Product> products, const QuantizedActivations& x, int count,
                          const LoopStart* next) {
    // Chunks of panels small enough to share out well. Several products with the same input go out as
    // one loop, so the workers are woken once for them.
    struct Chunk {
        const Product* product;
        int begin, end;
    };
    std::vector<Chunk> chunks;
    for (const Product& product : products) {
        const int panels = product.matrix->panels();
        const int chunk = productChunk(panels);
        for (int begin = 0; begin < panels; begin += chunk)
            chunks.push_back({&product, begin, std::min(panels, begin + chunk)});
    }
    const PanelKernel kernel = kernel_;
    const auto idle = askAhead(next);
    pool_->parallelFor(
        int(chunks.size()), 1,
        [&](int first, int last) {
            for (int c = first; c < last; ++c) {
                const Chunk& chunk = chunks[size_t(c)];
                productPanels(kernel, *chunk.product->matrix, chunk.begin, chunk.end, x, count,
                              chunk.product->out);
            }
        },
        next ? &idle : nullptr);
}

void Qwen3Model::multiplyGated(const Layer& layer, const QuantizedActivations& x, int count,
                               const LoopStart* next) {
    // One activation block of rows of both products per chunk, so that the chunk that computed them
    // also gates and quantises them: no loop of its own, no wait for it.
    Scratch& s = *scratch_;
    const int width = config_.intermediateSize;
    const PanelKernel kernel = kernel_;
    const GatedSilu silu = gatedSilu();
    constexpr int kPanelsPerBlock = kActivationBlock / kPanelRows;
    const auto idle = askAhead(next);
    pool_->parallelFor(
        width / kActivationBlock, 1,
        [&](int first, int last) {
            for (int b = first; b < last; ++b) {
                const int begin = b * kActivationBlock;
                productPanels(kernel, layer.gate, b * kPanelsPerBlock, (b + 1) * kPanelsPerBlock, x, count,
                              s.gate.data());
                productPanels(kernel, layer.up, b * kPanelsPerBlock, (b + 1) * kPanelsPerBlock, x, count,
                              s.up.data());
                for (int t = 0; t < count; ++t) {
                    float* gate = s.gate.data() + size_t(t) * width;
                    const float* up = s.up.data() + size_t(t) * width;
                    silu(gate + begin, up + begin, kActivationBlock);
                    s.middleActs.quantizeBlock(t, b, gate);
                }
            }
        },
        next ? &idle : nullptr);
}

int Qwen3Model::attentionTokensPerItem() const {
    return std::max(1, kMostQueries / (config_.heads / config_.kvHeads));
}

void Qwen3Model::attention(int layerIndex, int count, int firstPosition, KeyValueCache& cache,
                           const Layer* project, const HeadWork* prepare, const HeadWork* quantize,
                           const LoopStart* next) {
    const Qwen3Config& c = config_;
    Scratch& s = *scratch_;
    const int groupHeads = c.heads / c.kvHeads;
    const float scale = 1.0f / std::sqrt(float(c.headDim));
    const HalfDots dots = halfDots();
    const HalfWeightedSum weightedSum = halfWeightedSum();
    const Softmax normalise = softmax();
    // An item is one key-value head and a few consecutive tokens: the query heads that share the key
    // head, for each of those tokens, read its rows once. A token's positions end with its own; the
    // rows after that, which later tokens of the item see, weigh zero for it.
    const int tokensPerItem = attentionTokensPerItem();
    const int tokenGroups = (count + tokensPerItem - 1) / tokensPerItem;
    // Projected, a head's rows come in parts of their own ahead of its item: its query heads', its
    // key's and its values' (all the block's tokens, which then make one item). A thread takes the
    // parts and items of its own heads in order, so it mostly finds its parts done; one that finished
    // its heads takes the others' parts too, and the item waits for whoever computes them. Beside more
    // busy programs than processors that thread may be held up for a time slice: the item computes its
    // own parts then.
    const int headParts = groupHeads + 2, headPanels = c.headDim / kPanelRows;
    const int parts = project && !pool_->crowded() ? headParts : 0;
    auto projectPart = [&](int kvHead, int part) {
        const auto [matrix, head] = headPart(*project, kvHead, part);
        float* out = part < groupHeads    ? s.queries.data()
                     : part == groupHeads ? s.keys.data()
                                          : s.values.data();
        productPanels(kernel_, *matrix, head * headPanels, (head + 1) * headPanels, s.normedActs, count, out);
    };
    std::vector<std::atomic<int>> projected(parts > 0 ? size_t(c.kvHeads) : 0);
    const auto idle = askAhead(next);
    pool_->parallelFor(
        tokenGroups * c.kvHeads * (parts + 1), 1,
        [&](int begin, int end) {
            thread_local std::vector<float> scores;
            const float* queries[kMostQueries];
            float* outs[kMostQueries];
            for (int index = begin; index < end; ++index) {
                const int item = index / (parts + 1), part = index % (parts + 1);
                const int kvHead = item % c.kvHeads, firstToken = item / c.kvHeads * tokensPerItem;
                if (part < parts) {
                    projectPart(kvHead, part);
                    projected[size_t(kvHead)].fetch_add(1, std::memory_order_release);
                    continue;
                }
                if (parts > 0) {
                    for (int spins = 0; projected[size_t(kvHead)].load(std::memory_order_acquire) < parts;
                         ++spins)
                        if (spins > 1000) std::this_thread::yield();
                } else if (project) {
                    for (int p = 0; p < headParts; ++p) projectPart(kvHead, p);
                }
                const int tokens = std::min(tokensPerItem, count - firstToken);
                const int positions = firstPosition + firstToken + tokens;
                const int queryCount = tokens * groupHeads;
                if (prepare)
                    for (int t = firstToken; t < firstToken + tokens; ++t) {
                        (*prepare)(t, c.heads + kvHead);
                        for (int g = 0; g < groupHeads; ++g) (*prepare)(t, kvHead * groupHeads + g);
                    }
                for (int q = 0; q < queryCount; ++q) {
                    const size_t head =
                        size_t(firstToken + q / groupHeads) * c.heads + kvHead * groupHeads + q % groupHeads;
                    queries[q] = s.queries.data() + head * c.headDim;
                    outs[q] = s.attended.data() + head * c.headDim;
                    std::fill(outs[q], outs[q] + c.headDim, 0.0f);
                }
                scores.resize(size_t(queryCount) * positions);
                dots(cache.keys(layerIndex, kvHead, 0), size_t(c.headDim), positions, queries, queryCount,
                     c.headDim, scores.data(), size_t(positions));
                for (int q = 0; q < queryCount; ++q) {
                    float* row = scores.data() + size_t(q) * positions;
                    const int own = firstPosition + firstToken + q / groupHeads + 1;
                    normalise(row, own, scale);
                    std::fill(row + own, row + positions, 0.0f);
                }
                weightedSum(cache.values(layerIndex, kvHead, 0), size_t(c.headDim), positions, scores.data(),
                            size_t(positions), queryCount, c.headDim, outs);
                if (quantize) {
                    const int blocks = groupHeads * c.headDim / kActivationBlock;
                    for (int t = firstToken; t < firstToken + tokens; ++t)
                        for (int b = kvHead * blocks; b < (kvHead + 1) * blocks; ++b) (*quantize)(t, b);
                }
            }
        },
        next ? &idle : nullptr);
}

void Qwen3Model::forwardBlock(const int32_t* tokens, int count, KeyValueCache& cache, float* logits,
                              bool everyToken) {
    const Qwen3Config& c = config_;
    Scratch& s = *scratch_;
    s.reserve(c, count);
    const int H = c.hiddenSize, D = c.headDim, attentionWidth = c.heads * D;
    for (int t = 0; t < count; ++t) {
        if (tokens[t] < 0 || tokens[t] >= c.vocabularySize)
            throw Error("The language model was given a token it does not know.");
        if (tied_)
            head_.dequantizeRow(tokens[t], s.hidden.data() + size_t(t) * H);
        else
            embedding_.dequantizeRow(tokens[t], s.hidden.data() + size_t(t) * H);
    }
    const int firstPosition = cache.append(count);

    // The rotation angles of every position in the block.
    std::vector<float> cosines(size_t(count) * (D / 2)), sines(size_t(count) * (D / 2));
    for (int t = 0; t < count; ++t)
        for (int i = 0; i < D / 2; ++i) {
            const double angle = double(firstPosition + t) * std::pow(double(c.ropeTheta), -2.0 * i / D);
            cosines[size_t(t) * (D / 2) + i] = float(std::cos(angle));
            sines[size_t(t) * (D / 2) + i] = float(std::sin(angle));
        }

    s.normedActs.resize(count, H);
    s.attendedActs.resize(count, attentionWidth);
    s.middleActs.resize(count, c.intermediateSize);
    // Work of one token at a time, shared out when the block has several.
    auto eachToken = [&](const std::function<void(int)>& work) {
        pool_->parallelFor(count, std::max(1, count / (pool_->threads() * 4)), [&](int begin, int end) {
            for (int t = begin; t < end; ++t) work(t);
        });
    };
    // Work of `perToken` independent items of each token, shared out even for a single token: a
    // decoding step has no other parallel work between its products.
    auto eachItem = [&](int perToken, const std::function<void(int, int)>& work) {
        const int items = count * perToken;
        pool_->parallelFor(items, std::max(1, items / (pool_->threads() * 4)), [&](int begin, int end) {
            for (int item = begin; item < end; ++item) work(item / perToken, item % perToken);
        });
    };
    const int groupHeads = c.heads / c.kvHeads;
    const bool fusedAttention = count <= attentionTokensPerItem() && (groupHeads * D) % kActivationBlock == 0;
    // Heads that fill whole panels: the item computes its own heads' rows too, with no loop of their own.
    const bool projectedAttention = fusedAttention && D % kPanelRows == 0;
    for (int l = 0; l < c.layers; ++l) {
        const Layer& layer = layers_[l];
        eachToken([&](int t) {
            rmsNorm(s.hidden.data() + size_t(t) * H, layer.inputNorm.data(), H, c.rmsNormEps,
                    s.normed.data() + size_t(t) * H);
            s.normedActs.quantize(t, s.normed.data() + size_t(t) * H);
        });
        if (!projectedAttention)
            multiply({{&layer.q, s.queries.data()}, {&layer.k, s.keys.data()}, {&layer.v, s.values.data()}},
                     s.normedActs, count);
        // The query heads, then the key heads with their values, which go into the cache.
        const ToHalves halves = toHalves();
        const HeadWork prepareHead = [&](int t, int h) {
            const float* cos = cosines.data() + size_t(t) * (D / 2);
            const float* sin = sines.data() + size_t(t) * (D / 2);
            if (h < c.heads) {
                float* head = s.queries.data() + (size_t(t) * c.heads + h) * D;
                rmsNorm(head, layer.qNorm.data(), D, c.rmsNormEps, head);
                rotate(head, D, cos, sin);
                return;
            }
            h -= c.heads;
            float* head = s.keys.data() + (size_t(t) * c.kvHeads + h) * D;
            rmsNorm(head, layer.kNorm.data(), D, c.rmsNormEps, head);
            rotate(head, D, cos, sin);
            const float* values = s.values.data() + (size_t(t) * c.kvHeads + h) * D;
            uint16_t* cachedKeys = cache.keys(l, h, firstPosition + t);
            uint16_t* cachedValues = cache.values(l, h, firstPosition + t);
            halves(head, D, cachedKeys);
            halves(values, D, cachedValues);
        };
        const HeadWork quantizeBlock = [&](int t, int b) {
            s.attendedActs.quantizeBlock(t, b, s.attended.data() + size_t(t) * attentionWidth);
        };
        // A few tokens' loops wait on memory: each thread, done with its part of one, asks for the start
        // of its part of the next while the others finish and the norms run.
        const bool ahead = projectedAttention;
        const LoopStart toOutput = productStart(layer.o), toGated = gatedStart(layer),
                        toDown = productStart(layer.down);
        LoopStart toNext;
        if (l + 1 < c.layers)
            toNext = attentionStart(layers_[size_t(l) + 1]);
        else if (logits)
            toNext = productStart(head_);
        // A few tokens are one item of attention per key-value head: the item prepares its own heads
        // (and, where they fill whole panels, the loop computes them ahead of it) and quantises its own
        // output, and the step waits for one loop, not four.
        if (fusedAttention) {
            attention(l, count, firstPosition, cache, projectedAttention ? &layer : nullptr, &prepareHead,
                      &quantizeBlock, ahead ? &toOutput : nullptr);
        } else {
            eachItem(c.heads + c.kvHeads, prepareHead);
            attention(l, count, firstPosition, cache, nullptr, nullptr, nullptr, nullptr);
            eachItem(attentionWidth / kActivationBlock, quantizeBlock);
        }
        multiply({{&layer.o, s.output.data()}}, s.attendedActs, count, ahead ? &toGated : nullptr);
        eachToken([&](int t) {
            float* hidden = s.hidden.data() + size_t(t) * H;
            const float* output = s.output.data() + size_t(t) * H;
            for (int i = 0; i < H; ++i) hidden[i] += output[i];
            rmsNorm(hidden, layer.postNorm.data(), H, c.rmsNormEps, s.normed.data() + size_t(t) * H);
            s.normedActs.quantize(t, s.normed.data() + size_t(t) * H);
        });
        multiplyGated(layer, s.normedActs, count, ahead ? &toDown : nullptr);
        multiply({{&layer.down, s.output.data()}}, s.middleActs, count,
                 ahead && toNext.at ? &toNext : nullptr);
        eachToken([&](int t) {
            float* hidden = s.hidden.data() + size_t(t) * H;
            const float* output = s.output.data() + size_t(t) * H;
            for (int i = 0; i < H; ++i) hidden[i] += output[i];
        });
    }
    if (!logits) return;
    const int first = everyToken ? 0 : count - 1, heads = count - first;
    s.normedActs.resize(heads, H);
    for (int t = 0; t < heads; ++t) {
        float* normed = s.normed.data() + size_t(t) * H;
        rmsNorm(s.hidden.data() + size_t(first + t) * H, finalNorm_.data(), H, c.rmsNormEps, normed);
        s.normedActs.quantize(t, normed);
    }
    multiply({{&head_, logits}}, s.normedActs, heads);
}

}  // namespace kessa

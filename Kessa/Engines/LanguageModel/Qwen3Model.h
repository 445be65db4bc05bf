// A Qwen3 decoder with 4-bit affine-quantised weights, read in place from a model folder's
// safetensors files. It feeds tokens into a key-value cache and gives the logits of the last one; the
// same token always gives the same logits, whether it came in a long block or on its own.
#pragma once

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "Kessa/Engines/LanguageModel/Int4Kernels.h"
#include "Kessa/Engines/LanguageModel/KeyValueCache.h"
#include "Kessa/Engines/LanguageModel/Safetensors.h"
#include "Kessa/Engines/LanguageModel/ThreadPool.h"

namespace kessa {

struct Qwen3Config {
    int hiddenSize = 0;
    int layers = 0;
    int heads = 0;
    int kvHeads = 0;
    int headDim = 0;
    int intermediateSize = 0;
    int vocabularySize = 0;
    float rmsNormEps = 1e-6f;
    float ropeTheta = 1000000.0f;
    bool tiedEmbeddings = true;
    int groupSize = 64;
    int bits = 4;
    std::vector<int> endTokens;  // eos_token_id, one or several

    // Throws a load error for missing, out-of-range or unsupported values.
    static Qwen3Config parse(const nlohmann::json& config);
};

class Qwen3Model {
  public:
    // Prompts are processed in blocks of this many tokens.
    static constexpr int kPrefillStep = 512;

    // Reads "config.json" and the weights; throws "The language model could not be loaded: …".
    static std::unique_ptr<Qwen3Model> load(const std::filesystem::path& folder,
                                            std::shared_ptr<ThreadPool> pool);

    ~Qwen3Model();
    Qwen3Model(const Qwen3Model&) = delete;
    Qwen3Model& operator=(const Qwen3Model&) = delete;

    const Qwen3Config& config() const { return config_; }
    std::unique_ptr<KeyValueCache> newCache() const;
    // Appends the tokens to the cache; when `logits` is given, fills it with the last token's logits.
    void forward(const int32_t* tokens, int count, KeyValueCache& cache, std::vector<float>* logits);
    // Appends the tokens and fills `logits` with every one's logits, token after token: the same values
    // each would have got as the last token of a call of its own.
    void forwardEach(const int32_t* tokens, int count, KeyValueCache& cache, std::vector<float>& logits);
    void setKernelPath(KernelPath path) { kernel_ = panelKernel(path); }
    size_t mappedBytes() const { return weights_.mappedBytes(); }
    // The weight bytes a decoding step reads: every tensor's, but for an untied embedding's.
    size_t weightBytes() const;

  private:
    struct Layer {
        PanelMatrix q, k, v, o, gate, up, down;
        std::vector<float> inputNorm, postNorm, qNorm, kNorm;
    };
    struct Scratch;

    Qwen3Model(Qwen3Config config, SafetensorsWeights weights, std::shared_ptr<ThreadPool> pool);
    // Fills `logits` (when given) with the last token's logits, or with every token's when `everyToken`.
    void forwardBlock(const int32_t* tokens, int count, KeyValueCache& cache, float* logits, bool everyToken);
    // out[t × rows + r] = matrix row r · activation t, for all rows and the first `count` activations.
    struct Product {
        const PanelMatrix* matrix;
        float* out;
    };
    // Where each chunk of a loop starts reading weights (a matrix and its panel, or none): a thread that
    // waits for the others at the end of one loop asks for the start of its run in the next meanwhile.
    struct LoopStart {
        int chunks = 0;
        std::function<std::pair<const PanelMatrix*, int>(int chunk)> at;
    };
    // Panels per chunk of a product with `panels` panels.
    int productChunk(int panels) const;
    LoopStart productStart(const PanelMatrix& matrix) const;
    LoopStart gatedStart(const Layer& layer) const;
    // The attention loop of a few tokens (one item per key-value head), its heads' rows computed in it.
    LoopStart attentionStart(const Layer& layer) const;
    // Part `part` of key-value head `kvHead`'s rows in attention's loop: its query heads' (0 … group − 1),
    // its key's, then its values'; the matrix and the head's index in it.
    std::pair<const PanelMatrix*, int> headPart(const Layer& layer, int kvHead, int part) const;
    // The idle work of a loop followed by `next` (none without it).
    static std::function<ThreadPool::Span(int, int)> askAhead(const LoopStart* next);
    void multiply(std::initializer_list<Product> products, const QuantizedActivations& x, int count,
                  const LoopStart* next = nullptr);
    // The gate and up products, gated (silu(gate) · up) and quantised for the down product.
    void multiplyGated(const Layer& layer, const QuantizedActivations& x, int count, const LoopStart* next);
    // Work on head h (query heads first, then key heads) or activation block b of token t.
    using HeadWork = std::function<void(int t, int index)>;
    // Tokens per item of attention: their query heads of one key-value head.
    int attentionTokensPerItem() const;
    // With `project` (tokens for one item only), the rows of each item's queries, key and values (all its
    // tokens) are computed in the same loop ahead of it, in parts any thread takes; with `prepare`, it
    // prepares its key head and query heads; with `quantize`, it quantises the blocks of its output
    // afterwards.
    void attention(int layer, int count, int firstPosition, KeyValueCache& cache, const Layer* project,
                   const HeadWork* prepare, const HeadWork* quantize, const LoopStart* next);

    Qwen3Config config_;
    SafetensorsWeights weights_;
    std::shared_ptr<ThreadPool> pool_;
    // Rearranges the named matrix's weights into panels, shared out on the pool.
    PanelMatrix panels(const std::string& prefix, int rows, int columns);

    PanelKernel kernel_;
    // An untied embedding is only looked up, row by row, in place; a tied one is the head's panels.
    QuantizedMatrix embedding_;
    bool tied_ = true;
    PanelMatrix head_;
    std::vector<float> finalNorm_;
    std::vector<Layer> layers_;
    std::unique_ptr<Scratch> scratch_;
};

}  // namespace kessa

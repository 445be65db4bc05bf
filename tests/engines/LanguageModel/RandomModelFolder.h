// Writes a Qwen3 model folder with random 4-bit weights in the real file layout ("config.json",
// "model.safetensors", "tokenizer.json", "tokenizer_config.json"), for tests and benchmarks that need a
// model but no download. The tokenizer is byte-level with a few merges and Qwen's control tokens.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "Kessa/Engines/LanguageModel/Half.h"

namespace kessa::test {

struct RandomModelShape {
    int hiddenSize = 128;
    int layers = 2;
    int heads = 4;
    int kvHeads = 2;
    int headDim = 32;
    int intermediateSize = 192;
    int vocabularySize = 384;
    int groupSize = 64;
    // Multiplies every weight (the scales and biases). Larger weights give a real model's spread of
    // logits: a peaked next-token distribution, on which the activations' rounding shows.
    float weightSpread = 1.0f;

    static RandomModelShape qwen3_0_6b() { return {1024, 28, 16, 8, 128, 3072, 151936, 64}; }
};

// A small deterministic generator, so every run writes the same model.
class RandomBits {
  public:
    explicit RandomBits(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint64_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }
    float uniform() { return float(next() >> 40) / float(1 << 24); }  // [0, 1)

  private:
    uint64_t state_;
};

// How "model.safetensors" lays out its header: padded with spaces to a multiple of 8 so every tensor
// starts aligned, as it is written as dumped (MLX's own writer does this), or grown to an odd length so
// that no 2- or 4-byte tensor starts aligned.
enum class HeaderLayout { padded, unpadded, oddLength };

inline void writeRandomModelFolder(const std::filesystem::path& folder, const RandomModelShape& shape,
                                   uint64_t seed = 1, bool withThinkingTemplate = true,
                                   HeaderLayout layout = HeaderLayout::padded) {
    namespace fs = std::filesystem;
    fs::create_directories(folder);
    RandomBits random(seed);
    struct Entry {
        std::string name, type;
        std::vector<int64_t> dims;
        size_t offset, bytes;
    };
    std::vector<Entry> entries;
    size_t total = 0;
    auto add = [&](const std::string& name, const std::string& type, std::vector<int64_t> dims,
                   size_t elementBytes) {
        size_t count = 1;
        for (auto d : dims) count *= size_t(d);
        entries.push_back({name, type, dims, total, count * elementBytes});
        total += count * elementBytes;
    };
    auto addLinear = [&](const std::string& prefix, int rows, int columns) {
        add(prefix + ".weight", "U32", {rows, columns / 8}, 4);
        add(prefix + ".scales", "BF16", {rows, columns / shape.groupSize}, 2);
        add(prefix + ".biases", "BF16", {rows, columns / shape.groupSize}, 2);
    };
    const int attentionWidth = shape.heads * shape.headDim, kvWidth = shape.kvHeads * shape.headDim;
    addLinear("model.embed_tokens", shape.vocabularySize, shape.hiddenSize);
    add("model.norm.weight", "BF16", {shape.hiddenSize}, 2);
    for (int l = 0; l < shape.layers; ++l) {
        const std::string p = "model.layers." + std::to_string(l) + ".";
        addLinear(p + "self_attn.q_proj", attentionWidth, shape.hiddenSize);
        addLinear(p + "self_attn.k_proj", kvWidth, shape.hiddenSize);
        addLinear(p + "self_attn.v_proj", kvWidth, shape.hiddenSize);
        addLinear(p + "self_attn.o_proj", shape.hiddenSize, attentionWidth);
        addLinear(p + "mlp.gate_proj", shape.intermediateSize, shape.hiddenSize);
        addLinear(p + "mlp.up_proj", shape.intermediateSize, shape.hiddenSize);
        addLinear(p + "mlp.down_proj", shape.hiddenSize, shape.intermediateSize);
        add(p + "input_layernorm.weight", "BF16", {shape.hiddenSize}, 2);
        add(p + "post_attention_layernorm.weight", "BF16", {shape.hiddenSize}, 2);
        add(p + "self_attn.q_norm.weight", "BF16", {shape.headDim}, 2);
        add(p + "self_attn.k_norm.weight", "BF16", {shape.headDim}, 2);
    }
    nlohmann::json header = nlohmann::json::object();
    header["__metadata__"] = {{"format", "mlx"}};
    for (const auto& e : entries)
        header[e.name] = {
            {"dtype", e.type}, {"shape", e.dims}, {"data_offsets", {e.offset, e.offset + e.bytes}}};
    std::string headerText = header.dump();
    if (layout == HeaderLayout::padded) headerText.resize((headerText.size() + 7) / 8 * 8, ' ');
    if (layout == HeaderLayout::oddLength && headerText.size() % 2 == 0) headerText += ' ';
    std::vector<char> data(total);
    for (const auto& e : entries) {
        char* at = data.data() + e.offset;
        const bool isNorm = e.name.find("norm") != std::string::npos;
        if (e.type == "U32") {
            for (size_t i = 0; i < e.bytes; i += 8) {
                const uint64_t bits = random.next();
                std::memcpy(at + i, &bits, std::min<size_t>(8, e.bytes - i));
            }
        } else {
            const bool isScale = e.name.ends_with(".scales");
            const bool isBias = e.name.ends_with(".biases");
            for (size_t i = 0; i < e.bytes / 2; ++i) {
                float value = 1.0f + 0.2f * (random.uniform() - 0.5f);  // norms near one
                if (isScale) value = (0.004f + 0.004f * random.uniform()) * shape.weightSpread;
                if (isBias) value = (-0.045f + 0.01f * random.uniform()) * shape.weightSpread;
                if (!isNorm && !isScale && !isBias) value = 0;
                const uint16_t half = floatToBfloat16(value);
                std::memcpy(at + 2 * i, &half, 2);
            }
        }
    }
    {
        std::ofstream out(folder / "model.safetensors", std::ios::binary);
        const uint64_t size = headerText.size();
        out.write(reinterpret_cast<const char*>(&size), 8);
        out.write(headerText.data(), std::streamsize(headerText.size()));
        out.write(data.data(), std::streamsize(data.size()));
    }
    const nlohmann::json config = {{"model_type", "qwen3"},
                                   {"hidden_size", shape.hiddenSize},
                                   {"num_hidden_layers", shape.layers},
                                   {"num_attention_heads", shape.heads},
                                   {"num_key_value_heads", shape.kvHeads},
                                   {"head_dim", shape.headDim},
                                   {"intermediate_size", shape.intermediateSize},
                                   {"vocab_size", shape.vocabularySize},
                                   {"rms_norm_eps", 1e-6},
                                   {"rope_theta", 1000000},
                                   {"tie_word_embeddings", true},
                                   {"eos_token_id", 258},
                                   {"quantization", {{"group_size", shape.groupSize}, {"bits", 4}}}};
    std::ofstream(folder / "config.json") << config.dump(2);

    // Byte tokens 0-255 in GPT-2's alphabet, a few merges, then the control tokens.
    auto byteSymbol = [](int b) {
        static std::vector<uint32_t> codePoints = [] {
            std::vector<uint32_t> points(256);
            int next = 0;
            for (int i = 0; i < 256; ++i) {
                const bool printable =
                    (i >= '!' && i <= '~') || (i >= 0xA1 && i <= 0xAC) || (i >= 0xAE && i <= 0xFF);
                points[i] = printable ? uint32_t(i) : uint32_t(256 + next++);
            }
            return points;
        }();
        const uint32_t c = codePoints[b];
        std::string s;
        if (c < 0x80)
            s += char(c);
        else {
            s += char(0xC0 | (c >> 6));
            s += char(0x80 | (c & 0x3F));
        }
        return s;
    };
    nlohmann::json vocab = nlohmann::json::object();
    for (int b = 0; b < 256; ++b) vocab[byteSymbol(b)] = b;
    const std::string space = byteSymbol(' ');
    vocab[space + "t"] = 256;
    vocab["he"] = 257;
    nlohmann::json added = nlohmann::json::array();
    const char* controls[] = {"<|endoftext|>", "<|im_start|>", "<|im_end|>", "<think>", "</think>"};
    for (int i = 0; i < 5; ++i)
        added.push_back(
            {{"id", 258 + i}, {"content", controls[i]}, {"special", i < 3}, {"normalized", false}});
    std::swap(added[0]["id"], added[2]["id"]);  // "<|im_end|>" is 258, the end token of config.json
    const nlohmann::json tokenizer = {
        {"version", "1.0"},
        {"added_tokens", added},
        {"normalizer", {{"type", "NFC"}}},
        {"pre_tokenizer",
         {{"type", "Sequence"},
          {"pretokenizers",
           {{{"type", "Split"},
             {"pattern",
              {{"Regex",
                "(?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\\r\\n\\p{L}\\p{N}]?\\p{L}+|\\p{N}| "
                "?[^\\s\\p{L}\\p{N}]+[\\r\\n]*|\\s*[\\r\\n]+|\\s+(?!\\S)|\\s+"}}},
             {"behavior", "Isolated"}},
            {{"type", "ByteLevel"}, {"add_prefix_space", false}}}}}},
        {"model", {{"type", "BPE"}, {"vocab", vocab}, {"merges", {space + " t", "h e"}}}}};
    std::ofstream(folder / "tokenizer.json") << tokenizer.dump();
    const std::string chatTemplate =
        withThinkingTemplate
            ? "{%- for message in messages %}{{- '<|im_start|>' + message.role + '\\n' + message.content + "
              "'<|im_end|>\\n' }}"
              "{%- endfor %}{%- if add_generation_prompt %}{{- '<|im_start|>assistant\\n' }}{%- if "
              "enable_thinking is "
              "defined and enable_thinking is false %}{{- '<think>\\n\\n</think>\\n\\n' }}{%- endif %}{%- "
              "endif %}"
            : "{%- for message in messages %}{{- '<|im_start|>' + message.role + '\\n' + message.content + "
              "'<|im_end|>\\n' }}"
              "{%- endfor %}{%- if add_generation_prompt %}{{- '<|im_start|>assistant\\n' }}{%- endif %}";
    std::ofstream(folder / "tokenizer_config.json")
        << nlohmann::json{{"chat_template", chatTemplate}, {"eos_token", "<|im_end|>"}}.dump(2);
}

}  // namespace kessa::test

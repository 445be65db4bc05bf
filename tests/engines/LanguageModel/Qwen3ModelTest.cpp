#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Kessa/Engines/LanguageModel/Qwen3LanguageModel.h"
#include "KessaCore/Base/Error.h"
#include "engines/LanguageModel/RandomModelFolder.h"
#include "support/TestSupport.h"

namespace kessa {
namespace {

using ::testing::HasSubstr;

// A plain float forward pass over the whole sequence, written from the architecture, not from the
// runtime: dequantised weights, no cache, no integer arithmetic.
class ReferenceQwen3 {
  public:
    ReferenceQwen3(const std::filesystem::path& folder, const test::RandomModelShape& shape)
        : weights_(SafetensorsWeights::open(folder)), s_(shape) {}

    std::vector<float> lastLogits(const std::vector<int32_t>& tokens) {
        const int T = int(tokens.size()), H = s_.hiddenSize, D = s_.headDim;
        std::vector<std::vector<float>> h(T);
        for (int t = 0; t < T; ++t) h[t] = row("model.embed_tokens", s_.vocabularySize, H, tokens[t]);
        for (int l = 0; l < s_.layers; ++l) {
            const std::string p = "model.layers." + std::to_string(l) + ".";
            std::vector<std::vector<float>> q(T), k(T), v(T);
            for (int t = 0; t < T; ++t) {
                auto x = norm(h[t], vec(p + "input_layernorm.weight"));
                q[t] = apply(p + "self_attn.q_proj", s_.heads * D, H, x);
                k[t] = apply(p + "self_attn.k_proj", s_.kvHeads * D, H, x);
                v[t] = apply(p + "self_attn.v_proj", s_.kvHeads * D, H, x);
                for (int head = 0; head < s_.heads; ++head)
                    headNormRope(q[t], head, vec(p + "self_attn.q_norm.weight"), t);
                for (int head = 0; head < s_.kvHeads; ++head)
                    headNormRope(k[t], head, vec(p + "self_attn.k_norm.weight"), t);
            }
            for (int t = 0; t < T; ++t) {
                std::vector<float> attended(size_t(s_.heads) * D, 0);
                for (int head = 0; head < s_.heads; ++head) {
                    const int kv = head / (s_.heads / s_.kvHeads);
                    std::vector<double> w(t + 1);
                    double largest = -1e30, total = 0;
                    for (int j = 0; j <= t; ++j) {
                        double dot = 0;
                        for (int i = 0; i < D; ++i) dot += double(q[t][head * D + i]) * k[j][kv * D + i];
                        w[j] = dot / std::sqrt(double(D));
                        largest = std::max(largest, w[j]);
                    }
                    for (auto& x : w) total += (x = std::exp(x - largest));
                    for (int j = 0; j <= t; ++j)
                        for (int i = 0; i < D; ++i)
                            attended[head * D + i] += float(w[j] / total) * v[j][kv * D + i];
                }
                auto o = apply(p + "self_attn.o_proj", H, s_.heads * D, attended);
                for (int i = 0; i < H; ++i) h[t][i] += o[i];
                auto x = norm(h[t], vec(p + "post_attention_layernorm.weight"));
                auto gate = apply(p + "mlp.gate_proj", s_.intermediateSize, H, x);
                auto up = apply(p + "mlp.up_proj", s_.intermediateSize, H, x);
                for (int i = 0; i < s_.intermediateSize; ++i)
                    gate[i] = gate[i] / (1 + std::exp(-gate[i])) * up[i];
                auto down = apply(p + "mlp.down_proj", H, s_.intermediateSize, gate);
                for (int i = 0; i < H; ++i) h[t][i] += down[i];
            }
        }
        auto x = norm(h[T - 1], vec("model.norm.weight"));
        return apply("model.embed_tokens", s_.vocabularySize, H, x);
    }

  private:
    std::vector<float> vec(const std::string& name) {
        const TensorView& t = weights_.tensor(name);
        std::vector<float> out(size_t(t.elements()));
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = bfloat16ToFloat(reinterpret_cast<const uint16_t*>(t.data)[i]);
        return out;
    }
    QuantizedMatrix matrix(const std::string& prefix, int rows, int columns) {
        return {reinterpret_cast<const uint8_t*>(weights_.tensor(prefix + ".weight").data),
                reinterpret_cast<const uint16_t*>(weights_.tensor(prefix + ".scales").data),
                reinterpret_cast<const uint16_t*>(weights_.tensor(prefix + ".biases").data),
                true,
                rows,
                columns,
                s_.groupSize};
    }
    std::vector<float> row(const std::string& prefix, int rows, int columns, int r) {
        std::vector<float> out(columns);
        matrix(prefix, rows, columns).dequantizeRow(r, out.data());
        return out;
    }
    std::vector<float> apply(const std::string& prefix, int rows, int columns, const std::vector<float>& x) {
        std::vector<float> out(rows), w(columns);
        const QuantizedMatrix m = matrix(prefix, rows, columns);
        for (int r = 0; r < rows; ++r) {
            m.dequantizeRow(r, w.data());
            double total = 0;
            for (int i = 0; i < columns; ++i) total += double(w[i]) * x[i];
            out[r] = float(total);
        }
        return out;
    }
    static std::vector<float> norm(const std::vector<float>& x, const std::vector<float>& weight,
                                   size_t at = 0, size_t n = 0) {
        if (n == 0) n = x.size();
        double squares = 0;
        for (size_t i = 0; i < n; ++i) squares += double(x[at + i]) * x[at + i];
        const double factor = 1 / std::sqrt(squares / double(n) + 1e-6);
        std::vector<float> out(n);
        for (size_t i = 0; i < n; ++i) out[i] = float(x[at + i] * factor * weight[i]);
        return out;
    }
    void headNormRope(std::vector<float>& x, int head, const std::vector<float>& weight, int position) {
        const int D = s_.headDim;
        auto normed = norm(x, weight, size_t(head) * D, D);
        for (int i = 0; i < D / 2; ++i) {
            const double angle = position / std::pow(1000000.0, 2.0 * i / D);
            const double a = normed[i], b = normed[i + D / 2];
            x[head * D + i] = float(a * std::cos(angle) - b * std::sin(angle));
            x[head * D + i + D / 2] = float(b * std::cos(angle) + a * std::sin(angle));
        }
    }

    SafetensorsWeights weights_;
    test::RandomModelShape s_;
};

class Qwen3ModelTest : public ::testing::Test {
  protected:
    void SetUp() override { test::writeRandomModelFolder(folder_.path(), shape_, 11); }
    std::vector<int32_t> tokens(int count, int seed = 1) const {
        test::RandomBits random{static_cast<uint64_t>(seed)};
        std::vector<int32_t> out(static_cast<size_t>(count));
        for (auto& t : out) t = int32_t(random.next() % 256);
        return out;
    }
    test::TempFolder folder_;
    test::RandomModelShape shape_;
};

// KL(p ‖ q) in nats between the softmax distributions of two sets of logits.
double klDivergence(const std::vector<float>& p, const std::vector<float>& q) {
    auto logSoftmax = [](const std::vector<float>& logits) {
        const double largest = *std::max_element(logits.begin(), logits.end());
        double total = 0;
        for (float l : logits) total += std::exp(double(l) - largest);
        std::vector<double> out(logits.size());
        for (size_t i = 0; i < logits.size(); ++i) out[i] = double(logits[i]) - largest - std::log(total);
        return out;
    };
    const auto lp = logSoftmax(p), lq = logSoftmax(q);
    double kl = 0;
    for (size_t i = 0; i < lp.size(); ++i) kl += std::exp(lp[i]) * (lp[i] - lq[i]);
    return kl;
}

TEST_F(Qwen3ModelTest, MatchesAPlainFloatForwardPass) {
    // Weights three times the usual size spread the logits over some 16 nats, as a real model's are.
    test::RandomModelShape shape = shape_;
    shape.weightSpread = 3;
    test::TempFolder folder;
    test::writeRandomModelFolder(folder.path(), shape, 11);
    auto model = Qwen3Model::load(folder.path(), std::make_shared<ThreadPool>(3));
    ReferenceQwen3 reference(folder.path(), shape);
    double spread = 0, worst = 0, divergence = 0;
    constexpr int kPrompts = 4;
    for (int seed = 1; seed <= kPrompts; ++seed) {
        const auto prompt = tokens(9 + 3 * seed, seed);
        auto cache = model->newCache();
        std::vector<float> logits;
        model->forward(prompt.data(), int(prompt.size()), *cache, &logits);
        EXPECT_EQ(cache->size(), int(prompt.size()));
        const std::vector<float> expected = reference.lastLogits(prompt);
        ASSERT_EQ(logits.size(), expected.size());
        for (size_t i = 0; i < logits.size(); ++i) {
            spread = std::max(spread, std::fabs(double(expected[i])));
            worst = std::max(worst, std::fabs(double(logits[i]) - expected[i]));
        }
        divergence += klDivergence(expected, logits) / kPrompts;
    }
    // Activations are quantised to 8 bits and the cache holds float16, so agreement is close, not exact.
    EXPECT_LT(worst, 0.03 * spread) << "largest logit " << spread;
    EXPECT_LE(divergence, 0.01) << "mean KL divergence to the float pass, in nats";
    RecordProperty("kl_divergence_nats", std::to_string(divergence));
    std::printf("mean KL divergence to the float pass: %.5f nats\n", divergence);
}

TEST_F(Qwen3ModelTest, BlocksTokensTrimmedRefillsAndThreadCountsGiveIdenticalLogits) {
    auto model = Qwen3Model::load(folder_.path(), std::make_shared<ThreadPool>(4));
    const auto prompt = tokens(530);  // longer than one prefill block
    std::vector<float> whole, stepwise, refilled;
    auto cache = model->newCache();
    model->forward(prompt.data(), 530, *cache, &whole);

    for (int threads : {1, 3}) {
        auto other = Qwen3Model::load(folder_.path(), std::make_shared<ThreadPool>(threads));
        auto otherCache = other->newCache();
        std::vector<float> logits;
        other->forward(prompt.data(), 530, *otherCache, &logits);
        EXPECT_EQ(logits, whole) << threads << " threads";
    }

    auto second = model->newCache();
    model->forward(prompt.data(), 300, *second, nullptr);
    // Single tokens and short blocks take another way through attention than long blocks.
    const int steps[] = {1, 2, 4, 5, 23};
    for (int t = 300, i = 0; t < 530; t += steps[i++ % 5])
        model->forward(prompt.data() + t, std::min(steps[i % 5], 530 - t), *second, &stepwise);
    EXPECT_EQ(stepwise, whole);
    // A pool that finds the processors crowded keeps each head's rows with its item.
    auto crowded = Qwen3Model::load(folder_.path(), std::make_shared<ThreadPool>(3, [] {
                                        return TeamPlan{3, true, true};
                                    }));
    auto crowdedCache = crowded->newCache();
    crowded->forward(prompt.data(), 300, *crowdedCache, nullptr);
    std::vector<float> crowdedSteps;
    for (int t = 300, i = 0; t < 530; t += steps[i++ % 5])
        crowded->forward(prompt.data() + t, std::min(steps[i % 5], 530 - t), *crowdedCache, &crowdedSteps);
    EXPECT_EQ(crowdedSteps, whole);
    // Every token's logits of one call are those it gets as the last token of a call.
    auto each = model->newCache();
    model->forward(prompt.data(), 520, *each, nullptr);
    std::vector<float> all, last;
    model->forwardEach(prompt.data() + 520, 10, *each, all);
    EXPECT_EQ(std::vector<float>(all.end() - std::ptrdiff_t(whole.size()), all.end()), whole);
    each->trim(10);
    model->forward(prompt.data() + 520, 3, *each, &last);
    EXPECT_EQ(std::vector<float>(all.begin() + 2 * std::ptrdiff_t(last.size()),
                                 all.begin() + 3 * std::ptrdiff_t(last.size())),
              last);

    EXPECT_EQ(cache->trim(40), 40);
    EXPECT_EQ(cache->size(), 490);
    model->forward(prompt.data() + 490, 40, *cache, &refilled);
    EXPECT_EQ(refilled, whole);
}

TEST_F(Qwen3ModelTest, UnpaddedAndOddLengthHeadersGiveTheLogitsOfAPaddedOne) {
    const auto prompt = tokens(40, 3);
    auto logitsOf = [&](const std::filesystem::path& folder) {
        auto model = Qwen3Model::load(folder, std::make_shared<ThreadPool>(2));
        auto cache = model->newCache();
        std::vector<float> logits;
        model->forward(prompt.data(), int(prompt.size()), *cache, &logits);
        return logits;
    };
    const auto expected = logitsOf(folder_.path());
    for (test::HeaderLayout layout : {test::HeaderLayout::unpadded, test::HeaderLayout::oddLength}) {
        test::TempFolder folder;
        test::writeRandomModelFolder(folder.path(), shape_, 11, true, layout);
        const auto file = folder / "model.safetensors";
        if (layout == test::HeaderLayout::oddLength) {
            uint64_t headerSize = 0;
            std::memcpy(&headerSize, test::readFile(file).data(), 8);
            ASSERT_EQ(headerSize % 2, 1u);
        }
        EXPECT_EQ(logitsOf(folder.path()), expected) << int(layout);
    }
}

TEST_F(Qwen3ModelTest, EveryKernelPathGivesTheSameGreedyToken) {
    auto model = Qwen3Model::load(folder_.path(), std::make_shared<ThreadPool>(2));
    const auto prompt = tokens(20, 5);
    std::vector<int32_t> choices;
    for (KernelPath path : supportedKernelPaths()) {
        model->setKernelPath(path);
        auto cache = model->newCache();
        std::vector<float> logits;
        model->forward(prompt.data(), 20, *cache, &logits);
        choices.push_back(int32_t(std::max_element(logits.begin(), logits.end()) - logits.begin()));
    }
    EXPECT_EQ(std::count(choices.begin(), choices.end(), choices.front()), long(choices.size()));
}

TEST_F(Qwen3ModelTest, GenerationOnACachedPrefixDrawsTheTokensOfAFreshRun) {
    auto model = Qwen3LanguageModel::load(folder_.path(), std::make_shared<ThreadPool>(4));
    const auto prompt =
        model->chatTokens("Tidy the text.", "SYSTEM CONTEXT:\nthe cat sat\n\nDICTATION:\nhello there");
    auto collect = [&](TokenCache& cache, const std::vector<int32_t>& feed) {
        std::vector<int32_t> drawn;
        model->generate(feed, cache, 30, [&](int32_t token, const std::string&) {
            drawn.push_back(token);
            return true;
        });
        return drawn;
    };
    auto fresh = model->newCache();
    const auto expected = collect(*fresh, prompt);
    ASSERT_FALSE(expected.empty());

    auto cached = model->newCache();
    model->prefill(std::vector<int32_t>(prompt.begin(), prompt.begin() + 25), *cached);
    EXPECT_EQ(collect(*cached, std::vector<int32_t>(prompt.begin() + 25, prompt.end())), expected);
    EXPECT_EQ(rollBack(cached.get(), 25), 25);
    EXPECT_EQ(collect(*cached, std::vector<int32_t>(prompt.begin() + 25, prompt.end())), expected);
}

// A damage that changes one entry of config.json.
std::function<void(const std::filesystem::path&)> configEntry(std::vector<std::string> path,
                                                              nlohmann::json value) {
    return [path, value](const std::filesystem::path& folder) {
        auto config = nlohmann::json::parse(test::readFile(folder / "config.json"));
        nlohmann::json* entry = &config;
        for (const auto& key : path) entry = &(*entry)[key];
        *entry = value;
        test::writeFile(folder / "config.json", config.dump());
    };
}

TEST_F(Qwen3ModelTest, AMalformedModelIsALoadErrorNotACrash) {
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> damage;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"eight-bit weights", configEntry({"quantization", "bits"}, 8), "only 4-bit"},
        {"hidden size not the weights'", configEntry({"hidden_size"}, 256), "configured shape"},
        {"negative layer count", configEntry({"num_hidden_layers"}, -3), "out-of-range num_hidden_layers"},
        {"more layers than weights", configEntry({"num_hidden_layers"}, 3), "lack model.layers.2."},
        {"absurd width", configEntry({"intermediate_size"}, 1 << 17), "wider than"},
        {"truncated weights",
         [](auto& f) {
             std::filesystem::resize_file(f / "model.safetensors",
                                          std::filesystem::file_size(f / "model.safetensors") / 2);
         },
         "outside the file"},
        {"config not JSON", [](auto& f) { test::writeFile(f / "config.json", "{"); }, "not a JSON object"},
        {"no tokenizer", [](auto& f) { std::filesystem::remove(f / "tokenizer.json"); }, "no tokenizer.json"},
        {"no chat template", [](auto& f) { test::writeFile(f / "tokenizer_config.json", "{}"); },
         "no chat template"},
    };
    for (const auto& c : cases) {
        test::TempFolder folder;
        test::writeRandomModelFolder(folder.path(), shape_);
        c.damage(folder.path());
        try {
            Qwen3LanguageModel::load(folder.path(), std::make_shared<ThreadPool>(1));
            ADD_FAILURE() << c.what << ": loaded";
        } catch (const Error& error) {
            EXPECT_THAT(error.what(), ::testing::StartsWith("The language model could not be loaded: "))
                << c.what;
            EXPECT_THAT(error.what(), HasSubstr(c.message)) << c.what;
        }
    }
}

}  // namespace
}  // namespace kessa

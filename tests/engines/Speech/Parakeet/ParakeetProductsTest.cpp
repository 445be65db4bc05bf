// The products under every instruction set oneDNN may be capped to, the primitives they keep while
// many utterance lengths pass through from several threads, their bits on teams of every size, and the
// steps folded into their passes.
#include <gtest/gtest.h>
#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>

#include "Kessa/Engines/LanguageModel/Half.h"
#include "Kessa/Engines/Speech/Parakeet/ParakeetModel.h"
#include "Kessa/Engines/Speech/Parakeet/ParakeetThreads.h"
#include "engines/Speech/Parakeet/ParakeetOracle.h"
#include "support/TestSupport.h"

namespace kessa {
namespace {

using test::oracleCase;
using test::oracleFolder;

// Run only inside the child that IsaCaps starts, with ONEDNN_MAX_CPU_ISA or KESSA_MAX_ISA set: both are
// read once per process.
TEST(ParakeetIsaChild, MatchesTheReference) {
    if (!std::getenv("KESSA_PARAKEET_ISA_CHILD")) GTEST_SKIP() << "run by ParakeetIsaCaps";
    const auto defaults = ParakeetModel::load(oracleFolder() / "model-f32");
    const auto plain = ParakeetModel::load(oracleFolder() / "model-f32", ParakeetPrecision::float32);
    for (const std::string name : {"speech", "odd", "long"}) {
        const auto c = oracleCase(name);
        const auto features = c.featureMatrix(plain->config().melBins);
        EXPECT_LT(test::relativeError(plain->encode(features).values, c.rows), 1e-4) << name;
        EXPECT_LT(test::relativeError(defaults->encode(features).values, c.rows), 3e-2) << name;
        for (const ParakeetModel* model : {defaults.get(), plain.get()}) {
            const ParakeetResult result = model->transcribe(c.samples.data(), c.samples.size());
            EXPECT_EQ(result.text, c.text) << name;
            ASSERT_EQ(result.tokens.size(), c.tokens.size()) << name;
            for (size_t i = 0; i < c.tokens.size(); ++i)
                EXPECT_EQ(result.tokens[i].id, c.tokens[i].id) << name << i;
        }
    }
}

// The variable and its cap. KESSA_MAX_ISA caps oneDNN as well as our own kernels, which serve the
// eight-bit products on AVX2 and AVX-VNNI.
class ParakeetIsaCaps : public ::testing::TestWithParam<std::pair<std::string, std::string>> {};

TEST_P(ParakeetIsaCaps, LoadAndDecodeTheReference) {
    const auto [variable, cap] = GetParam();
    const auto run = test::inChild([&](int out) {
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::setenv(variable.c_str(), cap.c_str(), 1);
        ::setenv("KESSA_PARAKEET_ISA_CHILD", "1", 1);
        ::execl("/proc/self/exe", "kessa_parakeet_tests",
                "--gtest_filter=ParakeetIsaChild.MatchesTheReference", static_cast<char*>(nullptr));
        _exit(127);
    });
    ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output;
    // Ran, rather than skipped or filtered out.
    EXPECT_NE(run.output.find("[       OK ] ParakeetIsaChild.MatchesTheReference"), std::string::npos)
        << run.output;
}

INSTANTIATE_TEST_SUITE_P(
    Caps, ParakeetIsaCaps,
    ::testing::Values(std::pair{"ONEDNN_MAX_CPU_ISA", "SSE41"}, std::pair{"ONEDNN_MAX_CPU_ISA", "AVX2"},
                      std::pair{"ONEDNN_MAX_CPU_ISA", "AVX2_VNNI"},
                      std::pair{"ONEDNN_MAX_CPU_ISA", "AVX512_CORE"},
                      std::pair{"ONEDNN_MAX_CPU_ISA", "AVX512_CORE_VNNI"},
                      std::pair{"ONEDNN_MAX_CPU_ISA", "AVX512_CORE_BF16"},
                      std::pair{"ONEDNN_MAX_CPU_ISA", "ALL"}, std::pair{"KESSA_MAX_ISA", "portable"},
                      std::pair{"KESSA_MAX_ISA", "avx2"}, std::pair{"KESSA_MAX_ISA", "avx-vnni"},
                      std::pair{"KESSA_MAX_ISA", "avx512"}),
    [](const auto& info) {
        std::string name = info.param.first.substr(0, info.param.first.find('_')) + "_" + info.param.second;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

// Utterances of many lengths, past the bound on kept shapes, from two threads at once: each result
// equals the one the same length gave alone, and the primitives kept stay within the bound.
TEST(ParakeetProducts, ManyLengthsFromTwoThreadsKeepTheirResultsAndABoundedCache) {
    const auto model = ParakeetModel::load(oracleFolder() / "model-f32");
    const auto c = oracleCase("thirty-seconds");
    const ParakeetMatrix all = c.featureMatrix(model->config().melBins);
    // Every encoder row count from 1 to 100 (8 frames each), each a shape of its own to oneDNN, past
    // the bound on kept shapes several times over.
    auto prefix = [&](int rows) {
        ParakeetMatrix m(rows * 8, all.columns);
        std::copy(all.values.begin(), all.values.begin() + m.values.size(), m.values.begin());
        return m;
    };
    const int longest = 100;
    ASSERT_LE(longest * 8, all.rows);
    std::vector<std::vector<float>> alone(longest + 1);
    for (int rows = 1; rows <= longest; ++rows) alone[rows] = model->encode(prefix(rows)).values;
    std::vector<std::string> wrong[2];
    auto work = [&](int which) {
        // One thread from the short end, the other from the long, so that they pass each other.
        for (int i = 1; i <= longest; ++i) {
            const int rows = which == 0 ? i : longest + 1 - i;
            const ParakeetMatrix got = model->encode(prefix(rows));
            std::vector<double> want(alone[rows].begin(), alone[rows].end());
            if (got.values.size() != want.size() || test::relativeError(got.values, want) > 1e-5)
                wrong[which].push_back(std::to_string(rows * 8) +
                                       " frames differ from the same length alone");
        }
    };
    std::thread other(work, 1);
    work(0);
    other.join();
    EXPECT_TRUE(wrong[0].empty()) << wrong[0].front();
    EXPECT_TRUE(wrong[1].empty()) << wrong[1].front();
    EXPECT_LE(parakeetProductShapes(), kParakeetProductShapes);
    // And the decoder still reads the rows right after all that.
    const auto speech = oracleCase("speech");
    EXPECT_EQ(model->transcribe(speech.samples.data(), speech.samples.size()).text, speech.text);
}

// The team follows the load, so the same recording meets teams of every size: a product's every bit
// must be the same whichever computes it. oneDNN alone sums a short product's columns in another order
// in a team of three or more than in one of one or two.
TEST(ParakeetProducts, EveryTeamGivesTheSameBits) {
    struct Shape {
        int batch, m, k, n;
    };
    // An encoder layer's products for 5 s (63 rows), a joint output of 8,198 columns that no block
    // width divides, a short utterance, and attention's batch of heads.
    const std::vector<Shape> shapes = {
        {1, 63, 1024, 4096}, {1, 63, 4096, 1024}, {1, 63, 640, 8198}, {1, 7, 1024, 1024}, {8, 63, 128, 63}};
    std::mt19937 random(7);
    std::normal_distribution<float> normal;
    for (const auto& [batch, m, k, n] : shapes) {
        std::vector<float> a(size_t(batch) * m * k), w(size_t(batch) * k * n);
        for (auto& v : a) v = normal(random);
        for (auto& v : w) v = 0.03f * normal(random);
        // The weight as the linear layers keep it: (n, k) row-major, read as its transpose.
        auto product = [&](int threads) {
            setParakeetThreads(threads);
            std::vector<float> c(size_t(batch) * m * n);
            parakeetProduct(batch, m, k, n, {a.data(), int64_t(m) * k, k, 1},
                            {w.data(), int64_t(k) * n, 1, k}, {c.data(), int64_t(m) * n, n, 1});
            return c;
        };
        const auto alone = product(1);
        // And it is the product: against a plain sum in double.
        double worst = 0;
        for (int r = 0; r < m; r += 13)
            for (int col = 0; col < n; col += 97) {
                double sum = 0;
                for (int i = 0; i < k; ++i) sum += double(a[size_t(r) * k + i]) * w[size_t(col) * k + i];
                worst = std::max(worst, std::fabs(sum - alone[size_t(r) * n + col]));
            }
        EXPECT_LT(worst, 1e-3) << m << "x" << k << "x" << n;
        for (int threads : {2, 3, 4, 5, 8}) {
            const auto got = product(threads);
            size_t differing = 0;
            for (size_t i = 0; i < got.size(); ++i)
                differing += std::memcmp(&got[i], &alone[i], sizeof(float)) != 0;
            EXPECT_EQ(differing, 0u) << batch << "x" << m << "x" << k << "x" << n << " on " << threads
                                     << " threads";
        }
    }
    setParakeetThreads(0);
}

// A step folded into a product gives the bits of the same step run apart, on any team and in every
// type (our own eight-bit kernels fold both steps into their passes, the float products the last, the
// rest run them apart), and sees each output once: `finish` adds one, which a second visit would show.
TEST(ParakeetProducts, FoldedStepsGiveTheBitsOfTheStepsApart) {
    const int rows = 63, inputs = 1024, outputs = 1040;  // outputs not a whole number of panels
    std::mt19937 random(11);
    std::normal_distribution<float> normal;
    std::vector<float> x(size_t(rows) * inputs), weight(size_t(outputs) * inputs), bias(outputs);
    for (auto& v : x) v = normal(random);
    for (auto& v : weight) v = 0.03f * normal(random);
    for (auto& v : bias) v = normal(random);
    auto prepare = [](int r, const float* in, float* out) {
        for (int i = 0; i < inputs; ++i) out[i] = in[i] * 0.5f + float(r % 5);
    };
    auto finish = [](float* y, size_t stride, int firstRow, int lastRow, int first, int last) {
        for (int r = firstRow; r < lastRow; ++r)
            for (int c = first; c < last; ++c) y[size_t(r) * stride + c] = y[size_t(r) * stride + c] * 2 + 1;
    };
    for (const auto type : {ParakeetPrecision::float32, ParakeetPrecision::bfloat16, ParakeetPrecision::int8})
        for (const bool withBias : {false, true}) {
            const ParakeetLinear linear(weight, outputs, inputs, type);
            const float* b = withBias ? bias.data() : nullptr;
            setParakeetThreads(1);
            std::vector<float> prepared(x.size()), apart(size_t(rows) * outputs);
            for (int r = 0; r < rows; ++r)
                prepare(r, x.data() + size_t(r) * inputs, prepared.data() + size_t(r) * inputs);
            linear.apply(prepared.data(), rows, apart.data(), b);
            finish(apart.data(), outputs, 0, rows, 0, outputs);
            for (const int threads : {1, 3, 4}) {
                setParakeetThreads(threads);
                std::vector<float> folded(apart.size());
                linear.apply(x.data(), rows, folded.data(), b, {prepare, finish});
                size_t differing = 0;
                for (size_t i = 0; i < folded.size(); ++i)
                    differing += std::memcmp(&folded[i], &apart[i], sizeof(float)) != 0;
                EXPECT_EQ(differing, 0u) << "type " << int(type) << (withBias ? " with bias" : "") << " on "
                                         << threads << " threads";
            }
        }
    setParakeetThreads(0);
}

// Beside busy programs the encoder shares a layer by rows: each thread computes its own rows through
// the products that keep rows apart (our own, eight-bit and float), and the team shares oneDNN's float
// products by columns as one region. Both must give the bits of the product made whole, or the text
// would follow the load.
TEST(ParakeetProducts, RowsApartAndSharedProductsGiveTheBitsOfTheWhole) {
    const int inputs = 1024, outputs = 1040;
    std::mt19937 random(13);
    std::normal_distribution<float> normal;
    auto finish = [](float* y, size_t stride, int firstRow, int lastRow, int first, int last) {
        for (int r = firstRow; r < lastRow; ++r)
            for (int c = first; c < last; ++c) y[size_t(r) * stride + c] = y[size_t(r) * stride + c] * 2 + float(r);
    };
    for (const int rows : {63, 125, 313}) {
        std::vector<float> x(size_t(rows) * inputs), weight(size_t(outputs) * inputs), bias(outputs);
        for (auto& v : x) v = normal(random);
        for (auto& v : weight) v = 0.03f * normal(random);
        for (auto& v : bias) v = normal(random);
        for (const auto type : {ParakeetPrecision::float32, ParakeetPrecision::bfloat16, ParakeetPrecision::int8}) {
            const ParakeetLinear linear(weight, outputs, inputs, type);
            if (linear.onOneDnnWeights()) continue;  // the encoder shares those by columns only
            setParakeetThreads(4);
            std::vector<float> whole(size_t(rows) * outputs);
            linear.apply(x.data(), rows, whole.data(), bias.data(), {{}, finish});
            for (const int threads : {1, 2, 3, 4}) {
                std::vector<float> got(whole.size());
                setParakeetThreads(1);
#pragma omp parallel num_threads(threads)
                {
                    if (linear.rowsApart()) {
                        // Uneven runs, as a team's share of the rows falls.
                        const int self = omp_get_thread_num(), team = omp_get_num_threads();
                        const int from = rows * self / team + (self > 0 ? 3 : 0), to = rows * (self + 1) / team +
                                                                                       (self + 1 < team ? 3 : 0);
                        linear.apply(x.data() + size_t(from) * inputs, to - from, got.data() + size_t(from) * outputs,
                                     bias.data(),
                                     {{}, [&](float* y, size_t stride, int a, int b, int first, int last) {
                                          finish(y - size_t(from) * stride, stride, from + a, from + b, first, last);
                                      }});
                    } else {
                        linear.applyAcrossTeam(x.data(), rows, got.data(), bias.data(), finish);
                    }
                }
                size_t differing = 0;
                for (size_t i = 0; i < whole.size(); ++i) differing += std::memcmp(&whole[i], &got[i], sizeof(float)) != 0;
                EXPECT_EQ(differing, 0u) << "type " << int(type) << ", " << rows << " rows on " << threads
                                         << " threads";
            }
        }
    }
    setParakeetThreads(0);
}

// A product shared out among a team without a meeting can be followed by a static loop over as many
// blocks: the thread that takes block h there must be the one that made block h, and the block must be
// final when it looks.
TEST(ParakeetProducts, ASharedProductsBlocksGoToTheThreadsOfALaterLoopOverAsMany) {
    const int rows = 63, inputs = 256, blocks = 8, outputs = blocks * kParakeetColumnBlock;
    std::mt19937 random(29);
    std::normal_distribution<float> normal;
    std::vector<float> x(size_t(rows) * inputs), weight(size_t(outputs) * inputs);
    for (auto& v : x) v = normal(random);
    for (auto& v : weight) v = 0.05f * normal(random);
    const ParakeetLinear linear(weight, outputs, inputs, ParakeetPrecision::float32);
    if (linear.onOneDnnWeights()) GTEST_SKIP() << "shared by columns only";
    std::vector<float> whole(size_t(rows) * outputs);
    linear.apply(x.data(), rows, whole.data());
    for (const int threads : {2, 3, 4}) {
        std::vector<float> got(whole.size(), 0.0f);
        std::vector<int> madeBy(blocks, -1), readBy(blocks, -2);
        std::vector<size_t> unfinished(blocks, 0);
        setParakeetThreads(1);
#pragma omp parallel num_threads(threads)
        {
            linear.applyAcrossTeam(x.data(), rows, got.data(), nullptr,
                                   [&](float*, size_t, int, int, int first, int) {
                                       madeBy[size_t(first / kParakeetColumnBlock)] = omp_get_thread_num();
                                   },
                                   false);
#pragma omp for schedule(static)
            for (int h = 0; h < blocks; ++h) {
                readBy[size_t(h)] = omp_get_thread_num();
                for (int r = 0; r < rows; ++r)
                    for (int c = h * kParakeetColumnBlock; c < (h + 1) * kParakeetColumnBlock; ++c) {
                        const size_t i = size_t(r) * outputs + c;
                        unfinished[size_t(h)] += std::memcmp(&got[i], &whole[i], sizeof(float)) != 0;
                    }
            }
        }
        EXPECT_EQ(madeBy, readBy) << threads << " threads";
        EXPECT_EQ(unfinished, std::vector<size_t>(blocks, 0)) << threads << " threads";
    }
    setParakeetThreads(0);
}

// The decoder's products of one row read a bfloat16 copy of the weight: the product of the bfloat16
// weight, with the same bits on every team, the bias added, and rows of many at once still the float ones.
TEST(ParakeetProducts, ARowAtATimeReadsHalvesWithTheBitsOfEveryTeam) {
    struct Shape {
        int outputs, inputs;
    };
    // The joint's output, and a shape with tails everywhere: outputs not a multiple of four, inputs not
    // of sixteen.
    for (const auto& [outputs, inputs] : std::vector<Shape>{{8198, 640}, {61, 37}}) {
        std::mt19937 random(5);
        std::normal_distribution<float> normal;
        // Values off the bfloat16 grid, which the copy rounds.
        std::vector<float> weight(size_t(outputs) * inputs), x(size_t(2) * inputs), bias(outputs);
        for (auto& v : weight) v = 0.04f * normal(random);
        for (auto& v : x) v = normal(random);
        for (auto& v : bias) v = normal(random);
        ParakeetLinear linear(weight, outputs, inputs, ParakeetPrecision::bfloat16);
        setParakeetThreads(1);
        std::vector<float> wide(size_t(2) * outputs);
        linear.apply(x.data(), 2, wide.data(), bias.data());
        linear.keepRowHalves();
        std::vector<float> alone(outputs);
        linear.apply(x.data(), 1, alone.data(), bias.data());
        double worst = 0, worstWide = 0;
        for (int o = 0; o < outputs; ++o) {
            double sum = bias[o], exact = bias[o];
            for (int i = 0; i < inputs; ++i) {
                const float w = weight[size_t(o) * inputs + i];
                sum += double(bfloat16ToFloat(floatToBfloat16(w))) * x[i];
                exact += double(w) * x[size_t(inputs) + i];
            }
            worst = std::max(worst, std::fabs(sum - alone[o]));
            worstWide = std::max(worstWide, std::fabs(exact - wide[outputs + o]));
        }
        // A processor with half-width arithmetic packs the weight for it instead, inputs rounded too.
        if (linear.stored().type == ParakeetPrecision::float32) {
            EXPECT_LT(worst, 1e-4) << outputs << "x" << inputs;
            EXPECT_LT(worstWide, 1e-4) << outputs << "x" << inputs << ", two rows";
        }
        for (const int threads : {2, 3, 4}) {
            setParakeetThreads(threads);
            std::vector<float> got(outputs);
            linear.apply(x.data(), 1, got.data(), bias.data());
            EXPECT_EQ(std::memcmp(got.data(), alone.data(), got.size() * sizeof(float)), 0)
                << outputs << "x" << inputs << " on " << threads << " threads";
        }
    }
    setParakeetThreads(0);
}

}  // namespace
}  // namespace kessa

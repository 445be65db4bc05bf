#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "Kessa/Engines/LanguageModel/Half.h"
#include "Kessa/Engines/LanguageModel/Int4Kernels.h"
#include "engines/LanguageModel/RandomModelFolder.h"

namespace kessa {
namespace {

struct RandomMatrix {
    std::vector<uint8_t> packed;
    std::vector<uint16_t> scales, biases;
    QuantizedMatrix matrix;

    RandomMatrix(int rows, int columns, int groupSize, bool bfloat16, test::RandomBits& random) {
        packed.resize(size_t(rows) * columns / 2);
        for (auto& byte : packed) byte = uint8_t(random.next());
        const int groups = rows * (columns / groupSize);
        for (int i = 0; i < groups; ++i) {
            const float scale = 0.01f + 0.02f * random.uniform(), bias = -0.1f + 0.2f * random.uniform();
            scales.push_back(bfloat16 ? floatToBfloat16(scale) : floatToFloat16(scale));
            biases.push_back(bfloat16 ? floatToBfloat16(bias) : floatToFloat16(bias));
        }
        matrix = {packed.data(), scales.data(), biases.data(), bfloat16, rows, columns, groupSize};
    }
};

TEST(Int4Kernels, EveryPathMatchesTheExactReference) {
    // 45 rows: two whole panels and one whose second half is ragged; 11 tokens: whole tiles of four and
    // of eight and a ragged one.
    test::RandomBits random(7);
    const int rows = 45, tokens = 11;
    for (int columns : {64, 192, 1024}) {
        for (int groupSize : {64, 128}) {
            if (columns % groupSize) continue;
            for (bool bfloat16 : {true, false}) {
                const std::string what = "columns " + std::to_string(columns) + " group " +
                                         std::to_string(groupSize) + (bfloat16 ? " bfloat16" : " float16");
                RandomMatrix w(rows, columns, groupSize, bfloat16, random);
                PanelMatrix panels(w.matrix);
                // Packed in two parts, as the model shares the panels out.
                panels.pack(w.matrix, 1, panels.panels());
                panels.pack(w.matrix, 0, 1);
                for (int r = 0; r < rows; r += 11)
                    for (int c = 0; c < columns; c += 7)
                        ASSERT_EQ(panels.weight(r, c), w.matrix.weight(r, c)) << what << " " << r << " " << c;
                QuantizedActivations x;
                x.resize(tokens, columns);
                std::vector<float> values(columns);
                for (int t = 0; t < tokens; ++t) {
                    for (auto& v : values) v = 4.0f * (random.uniform() - 0.5f);
                    x.quantize(t, values.data());
                }
                std::vector<float> firstVector;
                for (KernelPath path : supportedKernelPaths()) {
                    const PanelKernel kernel = panelKernel(path);
                    const std::string where = what + " " + kernelPathName(path);
                    std::vector<float> all(size_t(tokens) * rows, NAN);
                    for (int p = 0; p < panels.panels(); ++p) kernel(panels, p, x, 0, tokens, all.data(), rows);
                    for (int t = 0; t < tokens; ++t)
                        for (int r = 0; r < rows; ++r) {
                            const double expected = referenceProduct(w.matrix, r, x, t);
                            EXPECT_NEAR(all[size_t(t) * rows + r], expected, 1e-4 * (1 + std::fabs(expected)))
                                << where << " row " << r << " token " << t;
                        }
                    // A token alone, or in any other run of tokens, gets the same bits.
                    for (auto [first, count] : {std::pair{0, 1}, {5, 1}, {10, 1}, {4, 2}, {9, 2}, {2, 5}, {3, 8}, {1, 10}}) {
                        std::vector<float> part(size_t(tokens) * rows, NAN);
                        for (int p = 0; p < panels.panels(); ++p)
                            kernel(panels, p, x, first, count, part.data(), rows);
                        for (int t = first; t < first + count; ++t)
                            for (int r = 0; r < rows; ++r)
                                ASSERT_EQ(part[size_t(t) * rows + r], all[size_t(t) * rows + r])
                                    << where << " tokens " << first << "+" << count << " row " << r;
                        EXPECT_TRUE(std::isnan(part[size_t(first + count) % tokens * rows])) << where;
                    }
                    // The vector paths sum the same way in each lane: the same bits.
                    if (path == KernelPath::reference || path == KernelPath::scalar) continue;
                    if (firstVector.empty())
                        firstVector = all;
                    else
                        EXPECT_EQ(all, firstVector) << where;
                }
            }
        }
    }
}

TEST(Int4Kernels, ReferenceIsCloseToTheFloatProduct) {
    test::RandomBits random(3);
    RandomMatrix w(4, 512, 64, true, random);
    std::vector<float> values(512), row(512);
    for (auto& v : values) v = 2.0f * (random.uniform() - 0.5f);
    QuantizedActivations x;
    x.resize(1, 512);
    x.quantize(0, values.data());
    // The activations as the kernels see them: each block's step times its rounded values.
    std::vector<double> rounded(512);
    for (int i = 0; i < 512; ++i) {
        const int b = i / kActivationBlock, k = i % kActivationBlock;
        rounded[i] =
            double(x.scalesOf(0)[b]) * x.valuesOf(0)[b * kActivationBlock + ((k & 1) ? 32 + k / 2 : k / 2)];
    }
    for (int r = 0; r < 4; ++r) {
        w.matrix.dequantizeRow(r, row.data());
        double exact = 0, ofRounded = 0;
        for (int i = 0; i < 512; ++i) {
            exact += double(row[i]) * values[i];
            ofRounded += double(row[i]) * rounded[i];
        }
        const double approximate = referenceProduct(w.matrix, r, x, 0);
        EXPECT_NEAR(approximate, exact, 0.01 * (1 + std::fabs(exact)));
        // Scale and bias terms both take the rounded values: the result is the weights times the
        // rounded activations, so the rounding errors meet the weights, not the weights less the bias.
        EXPECT_NEAR(approximate, ofRounded, 1e-5 * (1 + std::fabs(ofRounded)));
        EXPECT_FLOAT_EQ(row[3], w.matrix.weight(r, 3));
    }
}

TEST(Int4Kernels, BlocksQuantisedOneByOneInAnyOrderMatchTheWholeVector) {
    // The model shares a vector's blocks out over threads: each block must stand alone, at any index.
    test::RandomBits random(11);
    const int columns = 192;
    std::vector<float> values(size_t(2) * columns);
    for (auto& v : values) v = 3.0f * (random.uniform() - 0.5f);
    QuantizedActivations whole, blocks;
    whole.resize(2, columns);
    blocks.resize(2, columns);
    for (int t = 0; t < 2; ++t) whole.quantize(t, values.data() + t * columns);
    for (int t = 1; t >= 0; --t)
        for (int b = columns / kActivationBlock - 1; b >= 0; --b)
            blocks.quantizeBlock(t, b, values.data() + t * columns);
    EXPECT_EQ(blocks.values, whole.values);
    EXPECT_EQ(blocks.scales, whole.scales);
    EXPECT_EQ(blocks.sums, whole.sums);
    // And each block holds its own values: evens first, then odds, within half a step.
    for (int t = 0; t < 2; ++t)
        for (int i = 0; i < columns; ++i) {
            const int b = i / kActivationBlock, k = i % kActivationBlock;
            const float step = blocks.scalesOf(t)[b];
            const int8_t q = blocks.valuesOf(t)[b * kActivationBlock + ((k & 1) ? 32 + k / 2 : k / 2)];
            EXPECT_NEAR(step * q, values[size_t(t) * columns + i], 0.51f * step) << t << " " << i;
        }
}

TEST(Int4Kernels, NibblesFollowTheWordLayout) {
    // Value k of a 32-bit word lies in bits 4k..4k+3, lowest first.
    const uint32_t word = 0x76543210u;
    std::vector<uint8_t> packed(32, 0);
    std::memcpy(packed.data(), &word, 4);
    const uint16_t one = floatToBfloat16(1.0f), zero = floatToBfloat16(0.0f);
    QuantizedMatrix m{packed.data(), &one, &zero, true, 1, 64, 64};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(m.weight(0, k), float(k));
}

TEST(Int4Kernels, HalfHelpersMatchScalarArithmeticForAnyGroupOfQueries) {
    // Eleven rows of 136 values (register blocks, then a ragged tail) or of 128 (no tail) lying 150
    // apart, and up to nine queries: more than one call takes, and rows that go a few at a time and
    // then one by one.
    for (const int n : {136, 128}) {
        SCOPED_TRACE(n);
        test::RandomBits random(5);
        const int stride = 150, count = 11, most = kMostQueries + 1;
        std::vector<uint16_t> rows(size_t(stride) * count);
        for (auto& v : rows) v = floatToFloat16(random.uniform() - 0.5f);
        std::vector<std::vector<float>> queries(most, std::vector<float>(n));
        for (auto& query : queries)
            for (auto& q : query) q = random.uniform() - 0.5f;
        std::vector<float> weights(size_t(most) * count);
        for (auto& w : weights) w = random.uniform() - 0.5f;
        auto run = [&](int first, int queryCount) {
            std::vector<const float*> in;
            std::vector<std::vector<float>> out(size_t(queryCount), std::vector<float>(n, 1.0f));
            std::vector<float*> outs;
            for (int q = 0; q < queryCount; ++q) {
                in.push_back(queries[size_t(first + q)].data());
                outs.push_back(out[size_t(q)].data());
            }
            std::vector<float> scores(size_t(queryCount) * count);
            halfDots()(rows.data(), stride, count, in.data(), queryCount, n, scores.data(), count);
            halfWeightedSum()(rows.data(), stride, count, weights.data() + size_t(first) * count, count,
                              queryCount, n, outs.data());
            return std::pair{scores, out};
        };
        const auto [scores, outs] = run(0, most);
        for (int q = 0; q < most; ++q) {
            for (int p = 0; p < count; ++p) {
                double dot = 0;
                for (int i = 0; i < n; ++i)
                    dot += double(float16ToFloat(rows[size_t(p) * stride + i])) * queries[size_t(q)][i];
                EXPECT_NEAR(scores[size_t(q) * count + p], dot, 1e-4);
            }
            for (int i = 0; i < n; ++i) {
                double expected = 1.0;
                for (int p = 0; p < count; ++p)
                    expected +=
                        weights[size_t(q) * count + p] * double(float16ToFloat(rows[size_t(p) * stride + i]));
                EXPECT_NEAR(outs[size_t(q)][i], expected, 1e-5) << q << " " << i;
            }
        }
        // A query alone or in any smaller group gets the same bits.
        for (int queryCount : {1, 2, 3, 5}) {
            const auto [fewScores, fewOuts] = run(1, queryCount);
            for (int q = 0; q < queryCount; ++q) {
                EXPECT_EQ(
                    std::vector<float>(fewScores.begin() + q * count, fewScores.begin() + (q + 1) * count),
                    std::vector<float>(scores.begin() + (q + 1) * count, scores.begin() + (q + 2) * count))
                    << queryCount << " queries";
                EXPECT_EQ(fewOuts[size_t(q)], outs[size_t(q + 1)]) << queryCount << " queries";
            }
        }
    }
}

TEST(Int4Kernels, GatedSiluMatchesDoubleArithmeticOverTheWholeRange) {
    // Values from far below the exponential's range to far above it, 77 of them: a ragged tail too.
    std::vector<float> gate, up;
    for (int i = 0; i < 77; ++i) {
        gate.push_back(i < 4 ? std::array{-200.0f, -88.0f, 90.0f, 0.0f}[i] : -30.0f + 60.0f * i / 76.0f);
        up.push_back(0.5f + 0.01f * i);
    }
    std::vector<float> out = gate;
    gatedSilu()(out.data(), up.data(), int(out.size()));
    for (size_t i = 0; i < gate.size(); ++i) {
        const double x = gate[i], expected = x / (1 + std::exp(-x)) * up[i];
        EXPECT_NEAR(out[i], expected, 1e-6 * (1 + std::fabs(expected))) << x;
    }
    // Each value stands alone: the last one computed on its own gets the same bits.
    float last = gate.back();
    gatedSilu()(&last, &up.back(), 1);
    EXPECT_EQ(last, out.back());
}

TEST(Int4Kernels, SoftmaxAndSquaresMatchDoubleArithmetic) {
    // Rows shorter than a vector, of whole vectors and with a ragged tail; one score far below the
    // largest, whose weight underflows.
    test::RandomBits random(9);
    for (const int n : {1, 5, 16, 37}) {
        std::vector<float> row(static_cast<size_t>(n));
        for (auto& v : row) v = 40.0f * (random.uniform() - 0.5f);
        row[size_t(n) / 2] = -900.0f;
        const float scale = 0.088f;
        std::vector<float> out = row;
        softmax()(out.data(), n, scale);
        double largest = -INFINITY, total = 0, squares = 0;
        for (float v : row) largest = std::max(largest, double(v) * scale);
        for (float v : row) total += std::exp(double(v) * scale - largest);
        for (int p = 0; p < n; ++p) {
            EXPECT_NEAR(out[size_t(p)], std::exp(double(row[size_t(p)]) * scale - largest) / total, 1e-6)
                << n << " " << p;
            squares += double(row[size_t(p)]) * row[size_t(p)];
        }
        EXPECT_NEAR(sumOfSquares()(row.data(), n), squares, 1e-9 * squares) << n;
    }
}

TEST(Half, TheVectorConversionGivesTheScalarBits) {
    // Ties to even, subnormals, overflow and infinities among random values; 21 of them, a ragged tail too.
    std::vector<float> values = {
        0.0f,  -0.0f,  1.0f + 1.0f / 4096, 1.0f + 3.0f / 4096, 65504.0f, 65520.0f, -1e6f,
        1e-7f, -3e-6f, INFINITY,           -INFINITY};
    test::RandomBits random(11);
    while (values.size() < 21) values.push_back(200.0f * (random.uniform() - 0.5f));
    std::vector<uint16_t> out(values.size());
    toHalves()(values.data(), int(values.size()), out.data());
    for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(out[i], floatToFloat16(values[i])) << values[i];
}

TEST(Half, ConversionsRoundTrip) {
    for (float v : {0.0f, 1.0f, -2.5f, 65504.0f, 6.1035156e-05f, 5.9604645e-08f, 0.333251953125f})
        EXPECT_EQ(float16ToFloat(floatToFloat16(v)), v) << v;
    EXPECT_TRUE(std::isinf(float16ToFloat(floatToFloat16(1e6f))));
    EXPECT_EQ(bfloat16ToFloat(floatToBfloat16(1.5f)), 1.5f);
    EXPECT_EQ(floatToFloat16(1.0f + 1.0f / 4096), floatToFloat16(1.0f));  // ties go to even
}

}  // namespace
}  // namespace kessa

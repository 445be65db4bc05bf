// The eight-bit products: every vector path against the portable one, bit for bit, on shapes with
// every kind of tail; the portable one against exact sums and the float product.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "Kessa/Engines/Kernels/Int8Products.h"

namespace kessa {
namespace {

struct Packed {
    std::vector<std::byte> bytes;
    Int8Weight weight;

    Packed(const std::vector<float>& values, int outputs, int inputs, Int8Format format)
        : bytes(int8PackedBytes(outputs, inputs, format)) {
        packInt8Weight(values.data(), outputs, inputs, format, bytes.data());
        weight = {outputs, inputs, bytes.data()};
    }
};

Int8Rows quantised(const std::vector<float>& x, int rows, int inputs, Int8Format format) {
    Int8Rows q;
    q.resize(rows, inputs, format);
    for (int r = 0; r < rows; ++r) q.quantise(r, x.data() + size_t(r) * inputs);
    return q;
}

// Every panel over [firstRow, lastRow); the rest of y keeps a sentinel.
std::vector<float> product(Int8Path path, const Int8Weight& w, const Int8Rows& x, int firstRow, int lastRow,
                           const float* bias = nullptr) {
    std::vector<float> y(size_t(x.rows) * w.outputs, std::numeric_limits<float>::quiet_NaN());
    for (int p = 0; p < w.panels(); ++p)
        int8PanelKernel(path)(w, x, p, firstRow, lastRow, bias, y.data(), w.outputs);
    return y;
}

std::vector<float> normal(size_t count, std::mt19937& random, float spread = 1.0f) {
    std::normal_distribution<float> distribution(0.0f, spread);
    std::vector<float> values(count);
    for (float& v : values) v = distribution(random);
    return values;
}

bool runs(Int8Path path) {
    const auto supported = supportedInt8Paths();
    return std::find(supported.begin(), supported.end(), path) != supported.end();
}

std::string skipped(Int8Path path) {
    return std::string("this processor (or KESSA_MAX_ISA) does not run the ") + int8PathName(path) + " path";
}

size_t differing(const std::vector<float>& got, const std::vector<float>& want) {
    size_t count = 0;
    for (size_t i = 0; i < got.size(); ++i) count += std::memcmp(&got[i], &want[i], sizeof(float)) != 0;
    return count;
}

class Int8Paths : public ::testing::TestWithParam<Int8Path> {};

TEST_P(Int8Paths, GiveThePortableBits) {
    const Int8Path path = GetParam();
    if (!runs(path)) GTEST_SKIP() << skipped(path);
    struct Shape {
        int rows, outputs, inputs, firstRow, lastRow;
    };
    // Whole tiles, panels and groups; a tail of each; a range of rows that starts inside; one row; long
    // rows, many of them.
    const std::vector<Shape> shapes = {{8, 32, 128, 0, 8}, {7, 37, 200, 0, 7},    {13, 16, 64, 4, 11},
                                       {1, 5, 3, 0, 1},    {63, 64, 1024, 0, 63}, {70, 20, 2200, 2, 70}};
    std::mt19937 random(11);
    for (const auto& [rows, outputs, inputs, firstRow, lastRow] : shapes) {
        auto x = normal(size_t(rows) * inputs, random);
        // Loud inputs, which the products after an activation see.
        for (size_t i = 0; i < x.size(); i += 37) x[i] *= 40.0f;
        // Packed for the path: the portable path reads any path's format.
        const Int8Format format = int8Format(path);
        const auto q = quantised(x, rows, inputs, format);
        const Packed w(normal(size_t(outputs) * inputs, random, 0.05f), outputs, inputs, format);
        const auto bias = normal(size_t(outputs), random);
        for (const float* withBias : {static_cast<const float*>(nullptr), bias.data()}) {
            const auto want = product(Int8Path::portable, w.weight, q, firstRow, lastRow, withBias);
            EXPECT_EQ(differing(product(path, w.weight, q, firstRow, lastRow, withBias), want), 0u)
                << rows << "x" << outputs << "x" << inputs << (withBias ? ", with a bias" : "");
        }
    }
}

// Inputs and weights that are integers spanning each group's whole range of levels are quantised
// without loss: the product is the exact sum on every path, whatever the tails, also where neighbouring
// products are all at both tops (which a 16-bit sum of pairs of eight-bit bytes would saturate). Rows
// with zero points get lopsided ranges, a different one in each row. The portable path is checked in
// every path's format. Rows outside the range are untouched.
TEST_P(Int8Paths, GiveTheExactSumsOfExactValues) {
    const Int8Path path = GetParam();
    if (!runs(path)) GTEST_SKIP() << skipped(path);
    std::vector<Int8Format> formats = {int8Format(path)};
    if (path == Int8Path::portable)
        for (Int8Path other : {Int8Path::avx2, Int8Path::avxVnni}) formats.push_back(int8Format(other));
    for (const Int8Format format : formats) {
        const int rows = 6, outputs = 19, inputs = 150, top = format.weightTop;
        std::mt19937 random(3);
        std::uniform_int_distribution<int> weight(-top, top);
        std::vector<float> x(size_t(rows) * inputs), w(size_t(outputs) * inputs);
        for (int r = 0; r < rows; ++r) {
            // Each group holds its least and its largest level.
            const int least = format.zeroPoints ? -(20 + 17 * r) : -(format.rowTop / 2);
            const int largest = format.zeroPoints ? least + format.rowTop : format.rowTop / 2;
            std::uniform_int_distribution<int> value(least, largest);
            for (int k = 0; k < inputs; ++k) {
                const int at = k % format.group;
                x[size_t(r) * inputs + k] = at == 10 + r % 7   ? float(largest)
                                            : at == 17 + r % 5 ? float(least)
                                                               : float(value(random));
            }
            // The loudest pairs of both signs.
            if (r == 1)
                for (int k = 0; k < 8; ++k) x[size_t(r) * inputs + k] = k < 4 ? float(largest) : float(least);
        }
        for (int o = 0; o < outputs; ++o)
            for (int k = 0; k < inputs; ++k)
                w[size_t(o) * inputs + k] = k % format.group == o % 11 ? float(-top) : float(weight(random));
        for (int k = 0; k < 8; ++k) {
            w[size_t(2) * inputs + k] = float(top);
            w[size_t(3) * inputs + k] = float(-top);
        }
        const Packed packed(w, outputs, inputs, format);
        const auto y = product(path, packed.weight, quantised(x, rows, inputs, format), 1, 5);
        for (int r = 0; r < rows; ++r)
            for (int o = 0; o < outputs; ++o) {
                const float got = y[size_t(r) * outputs + o];
                if (r < 1 || r >= 5) {
                    EXPECT_TRUE(std::isnan(got)) << r << ", " << o;
                    continue;
                }
                int64_t sum = 0;
                for (int k = 0; k < inputs; ++k)
                    sum += int64_t(x[size_t(r) * inputs + k]) * int64_t(w[size_t(o) * inputs + k]);
                EXPECT_EQ(got, float(sum)) << r << ", " << o << ", rows to " << format.rowTop
                                           << (format.zeroPoints ? " with zero points" : "");
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Every, Int8Paths,
                         ::testing::Values(Int8Path::portable, Int8Path::avx2, Int8Path::avxVnni),
                         [](const auto& info) {
                             return std::string(info.param == Int8Path::avxVnni ? "avxVnni"
                                                : info.param == Int8Path::avx2  ? "avx2"
                                                                                : "portable");
                         });

// On float inputs with a few loud values per row, the product stays close to the float one: each
// loud value sets the scale of its group only.
TEST(Int8Products, StayCloseToTheFloatProductBesideLoudInputs) {
    const int rows = 9, outputs = 48, inputs = 512;
    std::mt19937 random(5);
    auto x = normal(size_t(rows) * inputs, random);
    for (int r = 0; r < rows; ++r) x[size_t(r) * inputs + (r * 61) % inputs] = 200.0f;
    const auto w = normal(size_t(outputs) * inputs, random, 0.05f);
    const Int8Format format = int8Format(fastestInt8Path());
    const Packed packed(w, outputs, inputs, format);
    const auto y = product(Int8Path::portable, packed.weight, quantised(x, rows, inputs, format), 0, rows);
    double error = 0, size = 0;
    for (int r = 0; r < rows; ++r)
        for (int o = 0; o < outputs; ++o) {
            double want = 0;
            for (int k = 0; k < inputs; ++k)
                want += double(x[size_t(r) * inputs + k]) * w[size_t(o) * inputs + k];
            error += std::pow(y[size_t(r) * outputs + o] - want, 2);
            size += want * want;
        }
    // One scale per row would leave the quiet inputs a level or two each, tens of percent off.
    EXPECT_LT(std::sqrt(error / size), 0.03);
}

}  // namespace
}  // namespace kessa

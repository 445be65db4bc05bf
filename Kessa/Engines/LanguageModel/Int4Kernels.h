// Products of 4-bit affine-quantised weight rows with 8-bit quantised activations.
// Weights: a row of `columns` values packs 8 values per 32-bit word (value k in bits 4k..4k+3, lowest
// first), and each group of `groupSize` values has a scale s and a bias b: w = s·q + b.
// Activations: blocks of 64 values quantised to int8 with one scale each, stored with the block's even
// elements first and its odd elements after, which is how the nibbles of 32 packed bytes fall.
// Every path gives the reference's result up to float rounding; the fastest one the processor runs is
// chosen at run time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kessa {

constexpr int kActivationBlock = 64;
// The widest row the kernels take.
constexpr int kMaxColumns = 1 << 16;

struct QuantizedMatrix {
    const uint8_t* packed = nullptr;   // rows × columns/2 bytes
    const uint16_t* scales = nullptr;  // rows × columns/groupSize
    const uint16_t* biases = nullptr;
    bool bfloat16 = true;  // the scales' and biases' format: bfloat16, else float16
    int rows = 0;
    int columns = 0;
    int groupSize = 64;

    float scale(int row, int group) const;
    float bias(int row, int group) const;
    // The dequantised weight (for tests and the embedding lookup).
    float weight(int row, int column) const;
    void dequantizeRow(int row, float* out) const;
};

// `count` vectors of `columns` values (a multiple of 64), quantised for the kernels.
struct QuantizedActivations {
    int count = 0;
    int columns = 0;
    std::vector<int8_t> values;  // count × columns, in block order (evens, then odds)
    std::vector<float> scales;   // count × columns/64
    std::vector<float> sums;     // scale · Σq of each block: the sum the quantised values stand for

    void resize(int count, int columns);
    void quantize(int index, const float* x);
    // Quantises block `block` of vector `index` alone; x is the whole vector. Blocks do not depend on
    // each other, so a vector's blocks can be shared out.
    void quantizeBlock(int index, int block, const float* x);
    const int8_t* valuesOf(int index) const { return values.data() + size_t(index) * columns; }
    const float* scalesOf(int index) const {
        return scales.data() + size_t(index) * (columns / kActivationBlock);
    }
    const float* sumsOf(int index) const {
        return sums.data() + size_t(index) * (columns / kActivationBlock);
    }
};

enum class KernelPath { reference, scalar, avx2, avxVnni, avx512Vnni };
std::string kernelPathName(KernelPath path);

// A tile of up to kTileRows rows × kTileTokens tokens:
// out[r × kTileTokens + t] = row (row + r) · x[firstToken + t], for r < rows and t < tokens.
// Each product is the same whatever tile it is computed in.
constexpr int kTileRows = 2;
constexpr int kTileTokens = 4;
using RowKernel = void (*)(const QuantizedMatrix& w, int row, int rows, const QuantizedActivations& x,
                           int firstToken, int tokens, float* out);

// The paths this processor can run (reference and scalar always), and the fastest of them.
std::vector<KernelPath> supportedKernelPaths();
KernelPath fastestKernelPath();
RowKernel rowKernel(KernelPath path);

// Half-precision helpers for the key-value cache, over `count` rows of `n` values that lie `stride`
// values apart, for up to kMostQueries queries at once, so that each row is read and converted once for
// all of them: scores[q × scoreStride + p] = row p · queries[q], and outs[q] += Σ weights[q × weightStride
// + p] · row p. Each query's results are the same whatever queries go with it.
constexpr int kMostQueries = 8;
using HalfDots = void (*)(const uint16_t* rows, size_t stride, int count, const float* const* queries,
                          int queryCount, int n, float* scores, size_t scoreStride);
using HalfWeightedSum = void (*)(const uint16_t* rows, size_t stride, int count, const float* weights,
                                 size_t weightStride, int queryCount, int n, float* const* outs);
HalfDots halfDots();
HalfWeightedSum halfWeightedSum();

}  // namespace kessa

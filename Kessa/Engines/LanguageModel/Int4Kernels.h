// Products of 4-bit affine-quantised weight rows with 8-bit quantised activations.
// Weights: a row of `columns` values packs 8 values per 32-bit word (value k in bits 4k..4k+3, lowest
// first), and each group of `groupSize` values has a scale s and a bias b: w = s·q + b.
// Activations: blocks of 64 values quantised to int8 with one scale each, stored with the block's even
// elements first and its odd elements after, which is how the nibbles of 32 packed bytes fall.
// Every path gives the reference's result up to float rounding; the fastest one the processor runs is
// chosen at run time.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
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

// A matrix's weights rearranged for the kernels: panels of kPanelRows rows, each holding its activation
// blocks one after the other, a block as 512 bytes of nibbles and then its rows' scales and biases (16 bits
// each, in the matrix's format). The nibbles come in 8 steps of 64 bytes; step j holds four bytes for each
// row, whose byte i has in its low nibble the weight that meets the block's stored activation 8j + i and in
// its high nibble the one that meets 8j + 4 + i. A 32-bit lane is thus one row, and four activation bytes
// broadcast to every lane feed all of a panel's rows at once. The same bytes as the matrix, but for a last
// panel padded with zero rows (and, for groups wider than a block, their scales repeated for each block).
constexpr int kPanelRows = 16;
constexpr int kPanelNibbleBytes = kPanelRows * kActivationBlock / 2;
constexpr int kPanelBlockBytes = kPanelNibbleBytes + 2 * kPanelRows * int(sizeof(uint16_t));

class PanelMatrix {
  public:
    PanelMatrix() = default;
    // Room for the panels of `m`, filled by pack.
    explicit PanelMatrix(const QuantizedMatrix& m);
    // Rearranges panels [first, last) of `m`; panels do not depend on each other, so they can be shared out.
    void pack(const QuantizedMatrix& m, int first, int last);

    int rows() const { return rows_; }
    int columns() const { return columns_; }
    int panels() const { return (rows_ + kPanelRows - 1) / kPanelRows; }
    int blocks() const { return columns_ / kActivationBlock; }
    bool bfloat16() const { return bfloat16_; }
    const uint8_t* block(int panel, int b) const {
        return data_.get() + (size_t(panel) * size_t(blocks()) + size_t(b)) * kPanelBlockBytes;
    }
    float weight(int row, int column) const;
    void dequantizeRow(int row, float* out) const;

  private:
    struct AlignedDelete {
        void operator()(uint8_t* bytes) const { ::operator delete[](bytes, std::align_val_t(64)); }
    };
    uint8_t* blockOf(int panel, int b) { return const_cast<uint8_t*>(block(panel, b)); }

    int rows_ = 0, columns_ = 0;
    bool bfloat16_ = true;
    std::unique_ptr<uint8_t[], AlignedDelete> data_;
};

// out[t × stride + r] = row r of the matrix · x[t], for the panel's rows and tokens [first, first + count).
// A product does not depend on the tokens computed with it: every token's blocks are summed in the same
// order whatever the count.
using PanelKernel = void (*)(const PanelMatrix& w, int panel, const QuantizedActivations& x, int first,
                             int count, float* out, size_t stride);

// The paths this processor can run (reference and scalar always), and the fastest of them.
std::vector<KernelPath> supportedKernelPaths();
KernelPath fastestKernelPath();
PanelKernel panelKernel(KernelPath path);

// Row `row` of the matrix · x[token] from exact integer sums combined in double, on the matrix's own
// layout: what every path approximates.
double referenceProduct(const QuantizedMatrix& w, int row, const QuantizedActivations& x, int token);

// Half-precision helpers for the key-value cache, over `count` rows of `n` values that lie `stride`
// values apart, for up to kMostQueries queries at once, so that each row is read and converted once for
// all of them: scores[q × scoreStride + p] = row p · queries[q], and outs[q] += Σ weights[q × weightStride
// + p] · row p. Each query's results are the same whatever queries go with it.
constexpr int kMostQueries = 8;
using HalfDots = void (*)(const uint16_t* rows, size_t stride, int count, const float* const* queries,
                          int queryCount, int n, float* scores, size_t scoreStride);
using HalfWeightedSum = void (*)(const uint16_t* rows, size_t stride, int count, const float* weights,
                                 size_t weightStride, int queryCount, int n, float* const* outs);
// gate[i] = silu(gate[i]) · up[i] for i < n, silu(x) = x / (1 + e^−x): to a few float roundings on the
// vector paths, each value the same whatever values lie beside it.
using GatedSilu = void (*)(float* gate, const float* up, int n);
GatedSilu gatedSilu();
// The softmax of scale · row[p] for p < n, in place: to a few float roundings on the vector paths.
using Softmax = void (*)(float* row, int n, float scale);
Softmax softmax();
// out[i] = x[i] in float16, rounded to the nearest even, for i < n: floatToFloat16's bits but for NaNs'.
using ToHalves = void (*)(const float* x, int n, uint16_t* out);
ToHalves toHalves();
// Σ x[i]² over i < n, in double, as a norm takes it.
using SumOfSquares = double (*)(const float* x, int n);
SumOfSquares sumOfSquares();
HalfDots halfDots();
HalfWeightedSum halfWeightedSum();

}  // namespace kessa

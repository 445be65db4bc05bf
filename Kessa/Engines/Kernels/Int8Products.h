// Eight-bit products of float rows with a weight packed once, for processors where the libraries'
// eight-bit kernels are no faster than float (AVX2 and AVX-VNNI without AVX-512). Both operands are
// quantised per group of inputs: the weight to signed bytes with a scale per output and group, each row
// to unsigned bytes (value + 128) with a scale per group, so that one loud input spoils only its own
// group. The integer
// sums of a group are exact on every path, and the float steps after them are the same on every path:
// every path gives the same bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kessa {

// Inputs per row scale; outputs per packed panel; rows per pass of a kernel.
constexpr int kInt8Group = 64;
constexpr int kInt8PanelOutputs = 16;
constexpr int kInt8TileRows = 4;

enum class Int8Path { portable, avx2, avxVnni };

// The widest path the processor runs (under KESSA_MAX_ISA), and every path it runs.
Int8Path fastestInt8Path();
std::vector<Int8Path> supportedInt8Paths();
const char* int8PathName(Int8Path path);

// The weights' largest magnitude: every path sums eight-bit weights exactly.
constexpr int kInt8WeightTop = 127;

// A packed weight, (outputs, inputs), in bytes kept elsewhere. For each panel of 16 outputs, each step
// of 4 inputs holds 64 bytes, output-major (output o's four inputs in bytes 4o … 4o + 3); then, for
// each panel and group, the 16 outputs' sums of their weights times 128 (int32), which take the inputs'
// offset back out; then, for each panel and group, the 16 outputs' scales (float). Inputs are padded
// with zeros to whole groups, outputs to whole panels.
struct Int8Weight {
    int outputs = 0, inputs = 0;
    const std::byte* packed = nullptr;

    int panels() const { return (outputs + kInt8PanelOutputs - 1) / kInt8PanelOutputs; }
    int groups() const { return (inputs + kInt8Group - 1) / kInt8Group; }
    const int8_t* panel(int p) const {
        return reinterpret_cast<const int8_t*>(packed) +
               size_t(p) * groups() * kInt8Group * kInt8PanelOutputs;
    }
    const int32_t* offsets(int p) const {
        return reinterpret_cast<const int32_t*>(packed + cells() * kInt8Group) +
               size_t(p) * groups() * kInt8PanelOutputs;
    }
    const float* scales(int p) const {
        return reinterpret_cast<const float*>(packed + cells() * (kInt8Group + sizeof(int32_t))) +
               size_t(p) * groups() * kInt8PanelOutputs;
    }
    // Outputs (padded) times groups.
    size_t cells() const { return size_t(panels()) * groups() * kInt8PanelOutputs; }
};

// The bytes a packed weight of that shape takes.
size_t int8PackedBytes(int outputs, int inputs);
// Quantises `weight` (outputs, inputs, row-major) with `top` as each output's and group's largest
// magnitude into `packed` (int8PackedBytes of them, 4-byte aligned).
void packInt8Weight(const float* weight, int outputs, int inputs, int top, std::byte* packed);

// Rows quantised for a product: each row padded to whole groups; rows padded to whole tiles (zeros).
struct Int8Rows {
    int rows = 0, inputs = 0, groups = 0;
    std::vector<uint8_t> values;  // (rows rounded up to tiles, groups · kInt8Group)
    std::vector<float> scales;    // (rows rounded up to tiles, groups)

    void resize(int rowCount, int inputCount);
    // Row r of x (inputs floats).
    void quantise(int r, const float* x);
    const uint8_t* row(int r) const { return values.data() + size_t(r) * groups * kInt8Group; }
    const float* scalesOf(int r) const { return scales.data() + size_t(r) * groups; }
};

// y (rows, outputs, `stride` floats apart) for the rows [firstRow, lastRow) and the outputs of panel
// `panel`, plus `bias` (one per output) unless it is null; other parts of y are not touched.
using Int8PanelKernel = void (*)(const Int8Weight& w, const Int8Rows& x, int panel, int firstRow, int lastRow,
                                 const float* bias, float* y, size_t stride);
Int8PanelKernel int8PanelKernel(Int8Path path);

namespace detail {
void int8PanelPortable(const Int8Weight&, const Int8Rows&, int, int, int, const float*, float*, size_t);
void int8PanelAvx2(const Int8Weight&, const Int8Rows&, int, int, int, const float*, float*, size_t);
void int8PanelAvxVnni(const Int8Weight&, const Int8Rows&, int, int, int, const float*, float*, size_t);
}  // namespace detail

}  // namespace kessa

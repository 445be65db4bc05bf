// Eight-bit products of float rows with a weight packed once, for processors where the libraries'
// eight-bit kernels are no faster than float (AVX2 and AVX-VNNI without AVX-512). Both operands are
// quantised per group of inputs: the weight to signed bytes with a scale per output and group, each row
// to unsigned bytes with a scale and a zero point per group, so that one loud input spoils only its own
// group. How many levels each side gets is the path's format (Int8Format). The integer sums of a group
// are exact on every path, and the float steps after them are the same on every path: a weight packed
// for a path gives the same bits on the portable path as on that one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kessa {

// Outputs per packed panel; rows per pass of a kernel.
constexpr int kInt8PanelOutputs = 16;
constexpr int kInt8TileRows = 4;

enum class Int8Path { portable, avx2, avxVnni };

// The widest path the processor runs (under KESSA_MAX_ISA), and every path it runs.
Int8Path fastestInt8Path();
std::vector<Int8Path> supportedInt8Paths();
const char* int8PathName(Int8Path path);

// How a path's products take their operands: weights as signed bytes of at most `weightTop` in
// magnitude; rows as unsigned bytes of at most `rowTop`, each group either centred on (rowTop + 1) / 2
// (values of at most rowTop / 2 either way) or, with `zeroPoints`, spread over its own range, from its
// least value (or 0) at byte 0 to its largest (or 0) at rowTop, with a zero point of its own. AVX-VNNI
// sums any bytes exactly. AVX2 adds pairs of byte products in 16 bits, which holds 2 · 127 · 127 but not
// 2 · 255 · 127: its rows take seven bits, spread over each group's range, which for the lopsided rows
// after an activation (SiLU's least is -0.28) gives back most of the bit, and groups of half the
// inputs give back the rest. `group` is the inputs per scale, one of kInt8Groups.
struct Int8Format {
    int weightTop = 127, rowTop = 255;
    bool zeroPoints = false;
    int group = 64;
    bool operator==(const Int8Format&) const = default;
};
constexpr int kInt8Groups[] = {32, 64};
Int8Format int8Format(Int8Path path);

// Whether a path sums rows and weights of that format exactly.
bool int8FormatFits(Int8Path path, Int8Format format);

// A packed weight, (outputs, inputs), in bytes kept elsewhere. First a line of kInt8Header bytes that
// holds its format (the weights' top, the rows' top, whether they have zero points and the group, int32,
// in that order). Then, for each panel of 16 outputs, each step of 4 inputs holds 64 bytes, output-major
// (output o's four inputs in bytes 4o … 4o + 3); then, for each panel and group, the 16 outputs' sums of
// their weights (int32, within 16 bits), which times a row's zero point take that back out; then, for
// each panel and group, the 16 outputs' scales (float). Inputs are padded with zeros to whole groups,
// outputs to whole panels.
constexpr size_t kInt8Header = 64;
struct Int8Weight {
    int outputs = 0, inputs = 0;
    const std::byte* packed = nullptr;

    Int8Format format() const {
        const auto* fields = reinterpret_cast<const int32_t*>(packed);
        return {fields[0], fields[1], fields[2] != 0, fields[3]};
    }
    int group() const { return reinterpret_cast<const int32_t*>(packed)[3]; }
    int panels() const { return (outputs + kInt8PanelOutputs - 1) / kInt8PanelOutputs; }
    int groups() const { return (inputs + group() - 1) / group(); }
    const int8_t* panel(int p) const {
        return reinterpret_cast<const int8_t*>(packed + kInt8Header) +
               size_t(p) * groups() * group() * kInt8PanelOutputs;
    }
    const int32_t* sums(int p) const {
        return reinterpret_cast<const int32_t*>(packed + kInt8Header + cells() * group()) +
               size_t(p) * groups() * kInt8PanelOutputs;
    }
    const float* scales(int p) const {
        return reinterpret_cast<const float*>(packed + kInt8Header + cells() * (group() + sizeof(int32_t))) +
               size_t(p) * groups() * kInt8PanelOutputs;
    }
    // Outputs (padded) times groups.
    size_t cells() const { return size_t(panels()) * groups() * kInt8PanelOutputs; }
};

// The bytes a packed weight of that shape and format takes.
size_t int8PackedBytes(int outputs, int inputs, Int8Format format);
// Quantises `weight` (outputs, inputs, row-major) in `format` into `packed` (int8PackedBytes of them,
// 4-byte aligned).
void packInt8Weight(const float* weight, int outputs, int inputs, Int8Format format, std::byte* packed);

// Rows quantised for a product: each row padded to whole groups; rows padded to whole tiles (zeros).
struct Int8Rows {
    int rows = 0, inputs = 0, groups = 0;
    Int8Format format;
    std::vector<uint8_t> values;  // (rows rounded up to tiles, groups · format.group)
    std::vector<float> scales;    // (rows rounded up to tiles, groups)
    std::vector<int32_t> zeros;   // (rows rounded up to tiles, groups)

    // Rows in the format of the weight they meet.
    void resize(int rowCount, int inputCount, Int8Format rowFormat);
    // Row r of x (inputs floats).
    void quantise(int r, const float* x);
    const uint8_t* row(int r) const { return values.data() + size_t(r) * groups * format.group; }
    const float* scalesOf(int r) const { return scales.data() + size_t(r) * groups; }
    const int32_t* zerosOf(int r) const { return zeros.data() + size_t(r) * groups; }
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

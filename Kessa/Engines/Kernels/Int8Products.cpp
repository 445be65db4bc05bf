#include "Kessa/Engines/Kernels/Int8Products.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Kessa/Engines/Kernels/ProcessorFeatures.h"

namespace kessa {

Int8Path fastestInt8Path() {
    static const Int8Path path = [] {
        if (processorRuns(Isa::avxVnni)) return Int8Path::avxVnni;
        if (processorRuns(Isa::avx2)) return Int8Path::avx2;
        return Int8Path::portable;
    }();
    return path;
}

std::vector<Int8Path> supportedInt8Paths() {
    std::vector<Int8Path> paths = {Int8Path::portable};
    if (processorRuns(Isa::avx2)) paths.push_back(Int8Path::avx2);
    if (processorRuns(Isa::avxVnni)) paths.push_back(Int8Path::avxVnni);
    return paths;
}

const char* int8PathName(Int8Path path) {
    switch (path) {
        case Int8Path::portable:
            return "portable";
        case Int8Path::avx2:
            return "avx2";
        case Int8Path::avxVnni:
            return "avx-vnni";
    }
    return "portable";
}

size_t int8PackedBytes(int outputs, int inputs) {
    const Int8Weight w{outputs, inputs, nullptr};
    return w.cells() * (kInt8Group + sizeof(int32_t) + sizeof(float));
}

void packInt8Weight(const float* weight, int outputs, int inputs, int top, std::byte* packed) {
    const Int8Weight w{outputs, inputs, packed};
    std::memset(packed, 0, int8PackedBytes(outputs, inputs));
    std::vector<int> q(size_t(w.groups()) * kInt8Group, 0);
    for (int o = 0; o < outputs; ++o) {
        const float* in = weight + size_t(o) * inputs;
        const int p = o / kInt8PanelOutputs, lane = o % kInt8PanelOutputs;
        auto* bytes = const_cast<int8_t*>(w.panel(p));
        auto* offsets = const_cast<int32_t*>(w.offsets(p));
        auto* scales = const_cast<float*>(w.scales(p));
        for (int g = 0; g < w.groups(); ++g) {
            const int first = g * kInt8Group, last = std::min(inputs, first + kInt8Group);
            float largest = 0;
            for (int k = first; k < last; ++k) largest = std::max(largest, std::fabs(in[k]));
            const float scale = largest > 0 ? largest / float(top) : 1.0f;
            const float inverse = 1.0f / scale;
            int32_t sum = 0;
            for (int k = first; k < last; ++k) {
                q[k] = std::clamp(int(std::lrint(in[k] * inverse)), -top, top);
                bytes[size_t(k / 4) * 4 * kInt8PanelOutputs + lane * 4 + k % 4] = int8_t(q[k]);
                sum += q[k];
            }
            scales[g * kInt8PanelOutputs + lane] = scale;
            offsets[g * kInt8PanelOutputs + lane] = 128 * sum;
        }
    }
}

namespace {

// One group of a row: its largest magnitude becomes 127, each value is rounded to the nearest and moved
// up by 128. Returns the group's scale.
__attribute__((target_clones("avx2", "default"))) float quantiseGroup(const float* in, int count,
                                                                      uint8_t* out) {
    float largest = 0;
    for (int i = 0; i < count; ++i) {
        const float magnitude = std::fabs(in[i]);
        largest = magnitude > largest ? magnitude : largest;
    }
    const float scale = largest / 127.0f;
    const float inverse = scale > 0 ? 1.0f / scale : 0.0f;
    for (int i = 0; i < count; ++i) {
        const float v = in[i] * inverse;
        const int q = int(v + (v >= 0 ? 0.5f : -0.5f));
        out[i] = uint8_t(std::clamp(q, -127, 127) + 128);
    }
    return scale;
}

}  // namespace

void Int8Rows::resize(int rowCount, int inputCount) {
    rows = rowCount;
    inputs = inputCount;
    groups = (inputs + kInt8Group - 1) / kInt8Group;
    const size_t padded = size_t(rows + kInt8TileRows - 1) / kInt8TileRows * kInt8TileRows;
    // Padding is zero (128) with a scale of zero: it adds nothing.
    values.assign(padded * groups * kInt8Group, 128);
    scales.assign(padded * groups, 0.0f);
}

void Int8Rows::quantise(int r, const float* x) {
    uint8_t* out = values.data() + size_t(r) * groups * kInt8Group;
    float* rowScales = scales.data() + size_t(r) * groups;
    for (int g = 0; g < groups; ++g) {
        const int first = g * kInt8Group, count = std::min(kInt8Group, inputs - first);
        rowScales[g] = quantiseGroup(x + first, count, out + first);
    }
}

Int8PanelKernel int8PanelKernel(Int8Path path) {
    switch (path) {
        case Int8Path::portable:
            return detail::int8PanelPortable;
        case Int8Path::avx2:
            return detail::int8PanelAvx2;
        case Int8Path::avxVnni:
            return detail::int8PanelAvxVnni;
    }
    return detail::int8PanelPortable;
}

namespace detail {

// The exact sums, and the float steps in the order the vector paths take them.
void int8PanelPortable(const Int8Weight& w, const Int8Rows& x, int panel, int firstRow, int lastRow,
                       const float* bias, float* y, size_t stride) {
    const int8_t* weights = w.panel(panel);
    const int32_t* offsets = w.offsets(panel);
    const float* weightScales = w.scales(panel);
    const int first = panel * kInt8PanelOutputs, count = std::min(kInt8PanelOutputs, w.outputs - first);
    for (int r = firstRow; r < lastRow; ++r) {
        const uint8_t* values = x.row(r);
        const float* rowScales = x.scalesOf(r);
        float tile[kInt8PanelOutputs] = {};
        for (int g = 0; g < w.groups(); ++g) {
            int32_t sums[kInt8PanelOutputs] = {};
            for (int k = g * kInt8Group; k < (g + 1) * kInt8Group; k += 4) {
                const int8_t* step = weights + size_t(k / 4) * 4 * kInt8PanelOutputs;
                for (int o = 0; o < kInt8PanelOutputs; ++o)
                    for (int j = 0; j < 4; ++j) sums[o] += int32_t(values[k + j]) * step[o * 4 + j];
            }
            for (int o = 0; o < kInt8PanelOutputs; ++o) {
                const int cell = g * kInt8PanelOutputs + o;
                tile[o] =
                    std::fma(float(sums[o] - offsets[cell]), rowScales[g] * weightScales[cell], tile[o]);
            }
        }
        for (int o = 0; o < count; ++o)
            y[size_t(r) * stride + first + o] = bias ? tile[o] + bias[first + o] : tile[o];
    }
}

}  // namespace detail

}  // namespace kessa

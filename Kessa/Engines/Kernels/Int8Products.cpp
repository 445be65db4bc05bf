#include "Kessa/Engines/Kernels/Int8Products.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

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

size_t int8PackedBytes(int outputs, int inputs, Int8Format format) {
    const size_t panels = (outputs + kInt8PanelOutputs - 1) / kInt8PanelOutputs;
    const size_t groups = (inputs + format.group - 1) / format.group;
    return kInt8Header +
           panels * groups * kInt8PanelOutputs * (format.group + sizeof(int32_t) + sizeof(float));
}

bool int8FormatFits(Int8Path path, Int8Format format) {
    if (format.weightTop < 1 || format.weightTop > 127 || format.rowTop < 1 || format.rowTop > 255 ||
        std::find(std::begin(kInt8Groups), std::end(kInt8Groups), format.group) == std::end(kInt8Groups))
        return false;
    // vpmaddubsw's pairs of byte products, in 16 bits.
    return path != Int8Path::avx2 || 2 * format.rowTop * format.weightTop <= 32767;
}

Int8Format int8Format(Int8Path path) {
    if (path == Int8Path::avx2) return {.weightTop = 127, .rowTop = 127, .zeroPoints = true, .group = 32};
    return {};
}

void packInt8Weight(const float* weight, int outputs, int inputs, Int8Format format, std::byte* packed) {
    const Int8Weight w{outputs, inputs, packed};
    const int top = format.weightTop;
    std::memset(packed, 0, int8PackedBytes(outputs, inputs, format));
    const int32_t fields[4] = {format.weightTop, format.rowTop, format.zeroPoints ? 1 : 0, format.group};
    std::memcpy(packed, fields, sizeof fields);
    const int group = format.group;
    std::vector<int> q(size_t(w.groups()) * group, 0);
    for (int o = 0; o < outputs; ++o) {
        const float* in = weight + size_t(o) * inputs;
        const int p = o / kInt8PanelOutputs, lane = o % kInt8PanelOutputs;
        auto* bytes = const_cast<int8_t*>(w.panel(p));
        auto* sums = const_cast<int32_t*>(w.sums(p));
        auto* scales = const_cast<float*>(w.scales(p));
        for (int g = 0; g < w.groups(); ++g) {
            const int first = g * group, last = std::min(inputs, first + group);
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
            sums[g * kInt8PanelOutputs + lane] = sum;
        }
    }
}

namespace {

// One group of a row, centred: its largest magnitude becomes top / 2, each value is rounded to the
// nearest and moved up by (top + 1) / 2, the group's zero point. Returns the group's scale.
__attribute__((target_clones("avx2", "default"))) float quantiseCentred(const float* in, int count, int top,
                                                                        uint8_t* out) {
    float largest = 0;
    for (int i = 0; i < count; ++i) {
        const float magnitude = std::fabs(in[i]);
        largest = magnitude > largest ? magnitude : largest;
    }
    const int half = top / 2, zero = (top + 1) / 2;
    const float scale = largest / float(half);
    const float inverse = scale > 0 ? 1.0f / scale : 0.0f;
    for (int i = 0; i < count; ++i) {
        const float v = in[i] * inverse;
        const int q = int(v + (v >= 0 ? 0.5f : -0.5f));
        out[i] = uint8_t(std::clamp(q, -half, half) + zero);
    }
    return scale;
}

// One group of a row over its own range: the least of its values and 0 becomes byte 0, the largest of
// them and 0 byte `top`, 0 itself the zero point, which `zero` receives. Returns the group's scale.
__attribute__((target_clones("avx2", "default"))) float quantiseSpread(const float* in, int count, int top,
                                                                       uint8_t* out, int32_t& zero) {
    float least = 0, largest = 0;
    for (int i = 0; i < count; ++i) {
        least = in[i] < least ? in[i] : least;
        largest = in[i] > largest ? in[i] : largest;
    }
    const float scale = (largest - least) / float(top);
    const float inverse = scale > 0 ? 1.0f / scale : 0.0f;
    const float shift = -least * inverse;
    zero = std::clamp(int(shift + 0.5f), 0, top);
    for (int i = 0; i < count; ++i) {
        const float v = in[i] * inverse;
        const int q = int(v + (v >= 0 ? 0.5f : -0.5f)) + zero;
        out[i] = uint8_t(std::clamp(q, 0, top));
    }
    return scale;
}

}  // namespace

void Int8Rows::resize(int rowCount, int inputCount, Int8Format rowFormat) {
    rows = rowCount;
    inputs = inputCount;
    format = rowFormat;
    groups = (inputs + format.group - 1) / format.group;
    const size_t padded = size_t(rows + kInt8TileRows - 1) / kInt8TileRows * kInt8TileRows;
    // Padding has a scale of zero: it adds nothing.
    values.assign(padded * groups * format.group, 0);
    scales.assign(padded * groups, 0.0f);
    zeros.assign(padded * groups, 0);
}

void Int8Rows::quantise(int r, const float* x) {
    const int group = format.group;
    uint8_t* out = values.data() + size_t(r) * groups * group;
    float* rowScales = scales.data() + size_t(r) * groups;
    int32_t* rowZeros = zeros.data() + size_t(r) * groups;
    for (int g = 0; g < groups; ++g) {
        const int first = g * group, count = std::min(group, inputs - first);
        if (format.zeroPoints) {
            rowScales[g] = quantiseSpread(x + first, count, format.rowTop, out + first, rowZeros[g]);
        } else {
            rowScales[g] = quantiseCentred(x + first, count, format.rowTop, out + first);
            rowZeros[g] = (format.rowTop + 1) / 2;
        }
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
    const int32_t* weightSums = w.sums(panel);
    const float* weightScales = w.scales(panel);
    const int first = panel * kInt8PanelOutputs, count = std::min(kInt8PanelOutputs, w.outputs - first);
    for (int r = firstRow; r < lastRow; ++r) {
        const uint8_t* values = x.row(r);
        const float* rowScales = x.scalesOf(r);
        const int32_t* rowZeros = x.zerosOf(r);
        float tile[kInt8PanelOutputs] = {};
        for (int g = 0; g < w.groups(); ++g) {
            int32_t sums[kInt8PanelOutputs] = {};
            for (int k = g * w.group(); k < (g + 1) * w.group(); k += 4) {
                const int8_t* step = weights + size_t(k / 4) * 4 * kInt8PanelOutputs;
                for (int o = 0; o < kInt8PanelOutputs; ++o)
                    for (int j = 0; j < 4; ++j) sums[o] += int32_t(values[k + j]) * step[o * 4 + j];
            }
            for (int o = 0; o < kInt8PanelOutputs; ++o) {
                const int cell = g * kInt8PanelOutputs + o;
                tile[o] = std::fma(float(sums[o] - rowZeros[g] * weightSums[cell]),
                                   rowScales[g] * weightScales[cell], tile[o]);
            }
        }
        for (int o = 0; o < count; ++o)
            y[size_t(r) * stride + first + o] = bias ? tile[o] + bias[first + o] : tile[o];
    }
}

}  // namespace detail

}  // namespace kessa

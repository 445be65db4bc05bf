#include "Kessa/Engines/Speech/Parakeet/ParakeetEncoder.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>

#include <omp.h>

#include "Kessa/Engines/Speech/Parakeet/ParakeetLinear.h"
#include "Kessa/Engines/Speech/Parakeet/ParakeetThreads.h"

namespace kessa {

namespace {

// Between the products, the element-wise steps run on the products' own OpenMP threads, which would
// otherwise wait; a step too small to repay waking them runs on the calling thread alone.
constexpr int64_t kParallelWork = 1 << 14;

// y = x · weightᵀ (+ bias), with `fold`'s steps.
ParakeetMatrix linear(const ParakeetMatrix& x, const ParakeetLinear& weight, const std::vector<float>& bias,
                      const ParakeetFold& fold = {}) {
    const int outputs = weight.outputs();
    ParakeetMatrix y(x.rows, outputs);
    if (x.rows == 0) return y;
    weight.apply(x.values.data(), x.rows, y.values.data(), bias.empty() ? nullptr : bias.data(), fold);
    return y;
}

// One row of a layer norm, `columns` wide.
void normRow(const float* in, float* out, int columns, const ParakeetNorm& norm) {
    double sum = 0;
    for (int c = 0; c < columns; ++c) sum += in[c];
    const double mean = sum / columns;
    double squares = 0;
    for (int c = 0; c < columns; ++c) squares += (in[c] - mean) * (in[c] - mean);
    const auto scale = static_cast<float>(1.0 / std::sqrt(squares / columns + 1e-5));
    const auto centre = static_cast<float>(mean);
    for (int c = 0; c < columns; ++c) out[c] = (in[c] - centre) * scale * norm.weight[c] + norm.bias[c];
}

ParakeetMatrix layerNorm(const ParakeetMatrix& x, const ParakeetNorm& norm) {
    ParakeetMatrix y(x.rows, x.columns);
#pragma omp parallel for if (int64_t(x.rows) * x.columns > kParallelWork)
    for (int r = 0; r < x.rows; ++r) normRow(x.row(r), y.row(r), x.columns, norm);
    return y;
}

// A select: std::max returns a reference, which keeps the compiler from vectorising the loops.
inline float rectified(float v) {
    return v < 0.0f ? 0.0f : v;
}
// e^x in a form the compiler vectorises (the library's call is one value at a time): x = n ln 2 + r with
// |r| ≤ ln 2 / 2, e^r by its Taylor polynomial to r⁷ (relative error below 2e-7), 2^n from the exponent
// bits. Inputs are clamped to where the result is a normal float.
inline float vectorExp(float x) {
    x = x < -87.0f ? -87.0f : (x > 88.0f ? 88.0f : x);
    // Rounding to the nearest integer by the float format itself: adding 1.5 · 2²³ drops the fraction.
    const float shifter = 12582912.0f;
    const float n = (x * 1.44269504f + shifter) - shifter;
    const float r = (x - n * 0.693359375f) + n * 2.12194440e-4f;
    float p = 1.0f / 5040;
    p = p * r + 1.0f / 720;
    p = p * r + 1.0f / 120;
    p = p * r + 1.0f / 24;
    p = p * r + 1.0f / 6;
    p = p * r + 0.5f;
    p = p * r + 1.0f;
    p = p * r + 1.0f;
    const int32_t bits = (static_cast<int32_t>(n) + 127) << 23;
    return p * std::bit_cast<float>(bits);
}

inline float silu(float v) {
    return v / (1.0f + vectorExp(-v));
}
inline float sigmoid(float v) {
    return 1.0f / (1.0f + vectorExp(-v));
}

// The element-wise kernels, one row at a time, each built for AVX2 and AVX-512 too and chosen at load.
#define KESSA_VECTOR_KERNEL __attribute__((target_clones("avx512f", "avx2", "default")))

KESSA_VECTOR_KERNEL void siluRow(float* __restrict values, int64_t count) {
#pragma omp simd
    for (int64_t i = 0; i < count; ++i) values[i] = silu(values[i]);
}

// out = a · σ(b), the gated linear unit.
KESSA_VECTOR_KERNEL void gateRow(const float* __restrict a, const float* __restrict b, float* __restrict out,
                                 int count) {
#pragma omp simd
    for (int i = 0; i < count; ++i) out[i] = a[i] * sigmoid(b[i]);
}

// values = SiLU(values · scale + shift), the folded batch norm and its activation.
KESSA_VECTOR_KERNEL void normSiluRow(float* __restrict values, const float* __restrict scale,
                                     const float* __restrict shift, int count) {
#pragma omp simd
    for (int i = 0; i < count; ++i) values[i] = silu(values[i] * scale[i] + shift[i]);
}

// scores = softmax((scores + shifted) · scale).
KESSA_VECTOR_KERNEL void softmaxRow(float* __restrict scores, const float* __restrict shifted, int count,
                                    float scale) {
    float highest = -INFINITY;
#pragma omp simd reduction(max : highest)
    for (int j = 0; j < count; ++j) {
        scores[j] = (scores[j] + shifted[j]) * scale;
        highest = scores[j] > highest ? scores[j] : highest;
    }
    float sum = 0;
#pragma omp simd reduction(+ : sum)
    for (int j = 0; j < count; ++j) {
        scores[j] = vectorExp(scores[j] - highest);
        sum += scores[j];
    }
    const float inverse = 1.0f / sum;
#pragma omp simd
    for (int j = 0; j < count; ++j) scores[j] *= inverse;
}

// The relative positions first, first − 1, … (`count` of them), one row each, as sine and cosine pairs.
ParakeetMatrix positionRows(int first, int count, int width) {
    ParakeetMatrix table(count, width);
    std::vector<double> frequencies(width / 2);
    for (int i = 0; i < width; i += 2) frequencies[i / 2] = std::exp(-double(i) * std::log(10000.0) / width);
#pragma omp parallel for if (int64_t(table.rows) * width > kParallelWork)
    for (int r = 0; r < table.rows; ++r) {
        const double position = first - r;
        for (int i = 0; i < width; i += 2) {
            const double frequency = frequencies[i / 2];
            table.row(r)[i] = static_cast<float>(std::sin(position * frequency));
            table.row(r)[i + 1] = static_cast<float>(std::cos(position * frequency));
        }
    }
    return table;
}

// 3×3, stride-2, padding-1 cross-correlations over images stored (height, width, channels). With
// `depthwise`, channel c reads input channel c; otherwise every output channel reads the one input
// channel. Kernels are (channels, 3, 3), rearranged by `tapsFirst` so that inner loops run over channels.
std::vector<float> tapsFirst(const std::vector<float>& kernel, int channels) {
    std::vector<float> taps(9 * size_t(channels));
    for (int c = 0; c < channels; ++c)
        for (int k = 0; k < 9; ++k) taps[size_t(k) * channels + c] = kernel[size_t(c) * 9 + k];
    return taps;
}

// Output cell (i, j): `rows[di]` is input row 2i + di − 1, or null outside the image. With `rectify`,
// the sum is clamped at zero (the ReLU after it). Built for AVX2 and AVX-512 too, chosen at load.
__attribute__((target_clones("avx512f", "avx2", "default"))) void strideTwoCell(
    const float* const rows[3], int width, int inChannels, const float* taps, const std::vector<float>& bias,
    int channels, bool depthwise, bool rectify, int j, float* __restrict cell) {
    std::copy(bias.begin(), bias.end(), cell);
    for (int di = 0; di < 3; ++di) {
        if (!rows[di]) continue;
        for (int dj = 0; dj < 3; ++dj) {
            const int x = 2 * j + dj - 1;
            if (x < 0 || x >= width) continue;
            const float* __restrict tap = taps + size_t(di * 3 + dj) * channels;
            const float* __restrict in = rows[di] + size_t(x) * inChannels;
            if (depthwise) {
#pragma omp simd
                for (int c = 0; c < channels; ++c) cell[c] += tap[c] * in[c];
            } else {
                const float value = in[0];
#pragma omp simd
                for (int c = 0; c < channels; ++c) cell[c] += tap[c] * value;
            }
        }
    }
    if (rectify)
#pragma omp simd
        for (int c = 0; c < channels; ++c) cell[c] = rectified(cell[c]);
}

// The depthwise convolution of a (height, width, channels) image.
ParakeetMatrix depthwiseStrideTwo(const ParakeetMatrix& image, int height, int width,
                                  const std::vector<float>& kernel, const std::vector<float>& bias,
                                  int& outHeight, int& outWidth) {
    const int channels = image.columns;
    outHeight = strideTwoLength(height);
    outWidth = strideTwoLength(width);
    const std::vector<float> taps = tapsFirst(kernel, channels);
    ParakeetMatrix out(outHeight * outWidth, channels);
#pragma omp parallel for if (int64_t(outHeight) * outWidth * channels > kParallelWork)
    for (int i = 0; i < outHeight; ++i) {
        const float* rows[3];
        for (int di = 0; di < 3; ++di) {
            const int y = 2 * i + di - 1;
            rows[di] = y >= 0 && y < height ? image.row(y * width) : nullptr;
        }
        for (int j = 0; j < outWidth; ++j)
            strideTwoCell(rows, width, channels, taps.data(), bias, channels, true, false, j,
                          out.row(i * outWidth + j));
    }
    return out;
}

// The first convolution (one input channel, then ReLU) and the depthwise one after it at once: each
// thread makes the three rows of the first that an output row of the second reads, so that the first's
// output, the largest of the encoder (80 MB for 25 s), never exists whole.
ParakeetMatrix firstTwoConvolutions(const ParakeetMatrix& features, const ParakeetWeights& w, int channels,
                                    int& outHeight, int& outWidth) {
    const int height = strideTwoLength(features.rows), width = strideTwoLength(features.columns);
    outHeight = strideTwoLength(height);
    outWidth = strideTwoLength(width);
    const std::vector<float> firstTaps = tapsFirst(w.conv0, channels),
                             secondTaps = tapsFirst(w.depthwise[0], channels);
    ParakeetMatrix out(outHeight * outWidth, channels);
    const size_t rowValues = size_t(width) * channels;
#pragma omp parallel if (int64_t(outHeight) * outWidth * channels > kParallelWork)
    {
        std::vector<float> made(3 * rowValues);
#pragma omp for
        for (int i = 0; i < outHeight; ++i) {
            const float* rows[3];
            for (int di = 0; di < 3; ++di) {
                const int y = 2 * i + di - 1;
                rows[di] = nullptr;
                if (y < 0 || y >= height) continue;
                const float* inRows[3];
                for (int dy = 0; dy < 3; ++dy) {
                    const int source = 2 * y + dy - 1;
                    inRows[dy] = source >= 0 && source < features.rows ? features.row(source) : nullptr;
                }
                float* row = made.data() + di * rowValues;
                for (int x = 0; x < width; ++x)
                    strideTwoCell(inRows, features.columns, 1, firstTaps.data(), w.conv0Bias, channels, false,
                                  true, x, row + size_t(x) * channels);
                rows[di] = row;
            }
            for (int j = 0; j < outWidth; ++j)
                strideTwoCell(rows, width, channels, secondTaps.data(), w.depthwiseBias[0], channels, true,
                              false, j, out.row(i * outWidth + j));
        }
    }
    return out;
}

void relu(ParakeetMatrix& x) {
    const int64_t count = int64_t(x.values.size());
#pragma omp parallel for if (count > kParallelWork)
    for (int64_t i = 0; i < count; ++i) x.values[i] = rectified(x.values[i]);
}

}  // namespace

ParakeetMatrix ParakeetEncoder::subsample(const ParakeetMatrix& features) const {
    useParakeetThreads();
    const int channels = config_.subsamplingChannels;
    int height = 0, width = 0;
    ParakeetMatrix x = firstTwoConvolutions(features, weights_, channels, height, width);
    x = linear(x, weights_.pointwise[0], weights_.pointwiseBias[0]);
    relu(x);
    int nextHeight = 0, nextWidth = 0;
    x = linear(depthwiseStrideTwo(x, height, width, weights_.depthwise[1], weights_.depthwiseBias[1],
                                  nextHeight, nextWidth),
               weights_.pointwise[1], weights_.pointwiseBias[1]);
    relu(x);
    height = nextHeight;
    width = nextWidth;
    // Each output frame's cells, (bin, channel), as one row.
    x.rows = height;
    x.columns = width * channels;
    return linear(x, weights_.subsamplingOut, weights_.subsamplingOutBias);
}

namespace {

// A layer's depthwise taps, taps first, so that the inner loop runs over channels.
std::vector<float> tapsOf(const ParakeetLayer& l, int kernel, int width) {
    std::vector<float> taps(size_t(kernel) * width);
    for (int c = 0; c < width; ++c)
        for (int tap = 0; tap < kernel; ++tap) taps[size_t(tap) * width + c] = l.depthwise[size_t(c) * kernel + tap];
    return taps;
}

// The fused query and key product's bias, the query's then the key's; empty where the layer has neither.
std::vector<float> queryKeyBias(const ParakeetLayer& l, int width) {
    std::vector<float> bias;
    if (!l.queryBias.empty() || !l.keyBias.empty()) {
        bias.assign(2 * size_t(width), 0.0f);
        std::copy(l.queryBias.begin(), l.queryBias.end(), bias.begin());
        std::copy(l.keyBias.begin(), l.keyBias.end(), bias.begin() + width);
    }
    return bias;
}

// Row t of the convolution module's depthwise convolution over the gated rows, with its folded batch
// norm and activation.
void mixedRow(const ParakeetLayer& l, const ParakeetMatrix& gated, const float* taps, int kernel, int t, float* out) {
    const int width = gated.columns, half = kernel / 2;
    for (int c = 0; c < width; ++c) out[c] = l.depthwiseBias.empty() ? 0.0f : l.depthwiseBias[c];
    for (int tap = 0; tap < kernel; ++tap) {
        const int source = t + tap - half;
        if (source < 0 || source >= gated.rows) continue;
        const float* in = gated.row(source);
        const float* weights = taps + size_t(tap) * width;
        for (int c = 0; c < width; ++c) out[c] += weights[c] * in[c];
    }
    normSiluRow(out, l.normScale.data(), l.normShift.data(), width);
}

// The query's outputs [first, last) of y's rows [firstRow, lastRow), frame `at` + row, into each head's
// rows with the position biases u and v, (heads, frames, head width) one head after another.
void biasedHeads(const ParakeetLayer& l, int frames, int dk, const float* y, size_t stride, int at, int firstRow,
                 int lastRow, int first, int last, float* withU, float* withV) {
    // A head at a time, so that the loops run over its columns without a division each.
    for (int h = first / dk; h * dk < last; ++h) {
        const int from = std::max(first, h * dk), to = std::min(last, (h + 1) * dk);
        const float* u = l.positionBiasU.data() + from;
        const float* v = l.positionBiasV.data() + from;
        for (int i = firstRow; i < lastRow; ++i) {
            const float* in = y + size_t(i) * stride + from;
            const size_t where = (size_t(h) * frames + at + i) * dk + (from - h * dk);
            for (int c = 0; c < to - from; ++c) {
                withU[where + c] = in[c] + u[c];
                withV[where + c] = in[c] + v[c];
            }
        }
    }
}

}  // namespace

void ParakeetEncoder::block(const ParakeetLayer& l, ParakeetMatrix& x, const float* kept,
                            const ParakeetMatrix& positions) const {
    const int frames = x.rows, width = config_.modelWidth;
    // The element-wise steps around the products run inside the products' own passes: a layer norm as
    // each row is read, an activation or a residual sum as each block of outputs is made.
    auto normed = [width](const ParakeetNorm& norm) {
        return [&norm, width](int, const float* in, float* out) { normRow(in, out, width, norm); };
    };
    auto addedTo = [&x](float scale) {
        return [&x, scale](float* y, size_t stride, int firstRow, int lastRow, int first, int last) {
            for (int r = firstRow; r < lastRow; ++r) {
                float* into = x.row(r);
                const float* from = y + size_t(r) * stride;
                for (int c = first; c < last; ++c) into[c] += scale * from[c];
            }
        };
    };
    auto feedForward = [&](const ParakeetNorm& norm, const ParakeetLinear& in,
                           const std::vector<float>& inBias, const ParakeetLinear& out,
                           const std::vector<float>& outBias) {
        const ParakeetMatrix hidden =
            linear(x, in, inBias,
                   {normed(norm), [](float* y, size_t stride, int firstRow, int lastRow, int first, int last) {
                        for (int r = firstRow; r < lastRow; ++r) siluRow(y + size_t(r) * stride + first, last - first);
                    }});
        linear(hidden, out, outBias, {{}, addedTo(0.5f)});
    };

    feedForward(l.feedForward1Norm, l.feedForward1In, l.feedForward1InBias, l.feedForward1Out,
                l.feedForward1OutBias);

    {
        const int heads = config_.heads, dk = config_.headWidth();
        // Heads stored one after another, (heads, frames, head width), with each head's two biases.
        std::vector<float> withU(size_t(heads) * frames * dk), withV(withU.size());
        auto biased = [&](float* y, size_t stride, int firstRow, int lastRow, int first, int last) {
            biasedHeads(l, frames, dk, y, stride, 0, firstRow, lastRow, first, last, withU.data(), withV.data());
        };
        ParakeetMatrix a, k, queryKey;
        // The keys as each head's (head width, frames) transpose: their first value and row stride.
        const float* keys = nullptr;
        int64_t keyStride = width;
        if (!l.queryKey.empty()) {
            // One product for the query and key, which norms each row as it reads it and keeps the
            // normed row for the value.
            a = ParakeetMatrix(frames, width);
            queryKey = linear(x, l.queryKey, queryKeyBias(l, width),
                              {[&](int r, const float* in, float* out) {
                                   normRow(in, out, width, l.attentionNorm);
                                   std::copy(out, out + width, a.row(r));
                               },
                               [&](float* y, size_t stride, int firstRow, int lastRow, int first, int last) {
                                   if (first < width) biased(y, stride, firstRow, lastRow, first, std::min(last, width));
                               }});
            keys = queryKey.values.data() + width;
            keyStride = 2 * int64_t(width);
        } else {
            a = layerNorm(x, l.attentionNorm);
            linear(a, l.query, l.queryBias, {{}, biased});
            k = linear(a, l.key, l.keyBias);
            keys = k.values.data();
        }
        const ParakeetMatrix v = linear(a, l.value, l.valueBias);
        const ParakeetMatrix made = kept ? ParakeetMatrix() : linear(positions, l.position, {});
        const float* p = kept ? kept : made.values.data();
        const int spans = 2 * frames - 1;
        const float scale = 1.0f / std::sqrt(float(dk));
        const bool parallel = int64_t(heads) * frames * std::max(dk, spans) > kParallelWork;
        std::vector<float> content(size_t(heads) * frames * frames), relative(size_t(heads) * frames * spans);
        const int64_t f = frames, s = spans, w = width;
        auto softmax = [&](int h, int i) {
            float* scores = content.data() + (size_t(h) * frames + i) * frames;
            // Key j sits at relative position i − j, the table's row T−1−i+j.
            const float* shifted = relative.data() + (size_t(h) * frames + i) * spans + (frames - 1 - i);
            softmaxRow(scores, shifted, frames, scale);
        };
        // Positions and keys read in place as each head's (head width, frames) transpose. A head's
        // scores made in one block of columns are final at once and take their softmax there.
        parakeetProduct(heads, frames, dk, spans, {withV.data(), f * dk, dk, 1}, {p, dk, 1, w},
                        {relative.data(), f * s, s, 1});
        std::vector<char> done(heads, 0);
        parakeetProduct(heads, frames, dk, frames, {withU.data(), f * dk, dk, 1}, {keys, dk, 1, keyStride},
                        {content.data(), f * f, f, 1}, [&](int h, int first, int last) {
                            if (first != 0 || last != frames) return;
                            for (int i = 0; i < frames; ++i) softmax(h, i);
                            done[h] = 1;
                        });
        if (std::count(done.begin(), done.end(), 0) > 0) {
#pragma omp parallel for collapse(2) if (parallel)
            for (int h = 0; h < heads; ++h)
                for (int i = 0; i < frames; ++i)
                    if (!done[h]) softmax(h, i);
        }
        // The heads' outputs land side by side, head-major within each row.
        ParakeetMatrix context(frames, width);
        parakeetProduct(heads, frames, frames, dk, {content.data(), f * f, f, 1}, {v.values.data(), dk, w, 1},
                        {context.values.data(), dk, w, 1});
        linear(context, l.out, l.outBias, {{}, addedTo(1.0f)});
    }

    {
        const ParakeetMatrix doubled = linear(x, l.pointwise1, l.pointwise1Bias, {normed(l.convNorm), {}});
        ParakeetMatrix gated(frames, width);
        const bool parallel = int64_t(frames) * width > kParallelWork;
        const int kernel = config_.convKernel;
        const std::vector<float> taps = tapsOf(l, kernel, width);
        ParakeetMatrix mixed(frames, width);
        // The gate and the depthwise convolution in one region: the team meets once between them.
#pragma omp parallel if (parallel)
        {
#pragma omp for
            for (int t = 0; t < frames; ++t)
                gateRow(doubled.row(t), doubled.row(t) + width, gated.row(t), width);
#pragma omp for nowait
            for (int t = 0; t < frames; ++t) mixedRow(l, gated, taps.data(), kernel, t, mixed.row(t));
        }
        linear(mixed, l.pointwise2, l.pointwise2Bias, {{}, addedTo(1.0f)});
    }

    feedForward(l.feedForward2Norm, l.feedForward2In, l.feedForward2InBias, l.feedForward2Out,
                l.feedForward2OutBias);
    x = layerNorm(x, l.outNorm);
}

namespace {

// weight.apply for `rows` rows of x into y, both from their first of these rows, with the folds told
// the rows' numbers from `first`.
void applyRows(const ParakeetLinear& weight, const float* x, int first, int rows, float* y, const float* bias,
               const std::function<void(int, const float*, float*)>& prepare,
               const std::function<void(float*, size_t, int, int, int, int, int)>& finish) {
    ParakeetFold fold;
    if (prepare) fold.prepare = [&](int r, const float* in, float* out) { prepare(first + r, in, out); };
    if (finish)
        fold.finish = [&](float* out, size_t stride, int fromRow, int toRow, int a, int b) {
            finish(out, stride, first, fromRow, toRow, a, b);
        };
    weight.apply(x, rows, y, bias, fold);
}

}  // namespace

bool ParakeetEncoder::runsByRows() const {
    for (const auto& l : weights_.layers) {
        if (l.queryKey.empty()) return false;
        // Every product must give each row the bits it has among all rows.
        for (const ParakeetLinear* product :
             {&l.feedForward1In, &l.feedForward1Out, &l.feedForward2In, &l.feedForward2Out, &l.queryKey, &l.value,
              &l.out, &l.pointwise1, &l.pointwise2, &l.position})
            if (!product->rowsApart()) return false;
    }
    return true;
}

// Every layer in one region of the team. Each thread takes one run of rows through a layer's products
// and row-wise steps, whose products give a row the same bits whatever rows come with it; only the
// attention's heads are shared out by heads. So the team meets twice a layer, before the heads and after
// them, and the convolution waits only for the threads whose rows it reads, not after every product and
// step: beside other busy programs each meeting waits for a thread that the system put aside.
void ParakeetEncoder::blocksByRows(ParakeetMatrix& x, const PositionProducts* kept,
                                   const ParakeetMatrix& positions) const {
    const int frames = x.rows, width = config_.modelWidth, spans = 2 * frames - 1;
    const int heads = config_.heads, dk = config_.headWidth();
    const int kernel = config_.convKernel;
    const int64_t f = frames, s = spans, w = width;
    // Shared between the threads, made again by each layer.
    ParakeetMatrix normed(frames, width), queryKey(frames, 2 * width), v(frames, width);
    ParakeetMatrix made = kept ? ParakeetMatrix() : ParakeetMatrix(spans, width);
    ParakeetMatrix context(frames, width), gated(frames, width);
    std::vector<float> withU(size_t(heads) * frames * dk), withV(withU.size());
    std::vector<float> content(size_t(heads) * frames * frames), relative(size_t(heads) * frames * spans);
    const float scale = 1.0f / std::sqrt(float(dk));
    std::vector<std::vector<float>> taps, queryKeyBiasOf;
    for (const auto& l : weights_.layers) {
        taps.push_back(tapsOf(l, kernel, width));
        queryKeyBiasOf.push_back(queryKeyBias(l, width));
    }
    auto biasOf = [](const std::vector<float>& b) { return b.empty() ? nullptr : b.data(); };
    auto addedTo = [&x](float factor) {
        return [&x, factor](float* out, size_t stride, int first, int fromRow, int toRow, int a, int b) {
            for (int r = fromRow; r < toRow; ++r) {
                float* into = x.row(first + r);
                const float* from = out + size_t(r) * stride;
                for (int c = a; c < b; ++c) into[c] += factor * from[c];
            }
        };
    };
    const int team = useParakeetThreads();
    // The layers whose gated rows each thread has made: the convolution reads a few rows either side of
    // a thread's own, so it waits for the threads that made those, not for the whole team.
    std::vector<std::atomic<int>> gatedUpTo(static_cast<size_t>(team));
    for (auto& made : gatedUpTo) made.store(0, std::memory_order_relaxed);
    const int reach = (kernel - 1) / 2;
    // Only where no processor is idle (see KeptToProcessor).
    const std::vector<int> processors = parakeetProcessorsFull() ? parakeetProcessors() : std::vector<int>();
#pragma omp parallel num_threads(team)
    {
        // This thread's run of rows, the same through every layer.
        const int threads = omp_get_num_threads(), self = omp_get_thread_num();
        // Each on a processor of its own while the layers run (see KeptToProcessor).
        const KeptToProcessor place(processors.empty() ? -1 : processors[size_t(self) % processors.size()]);
        auto firstOf = [&](int thread) { return int(int64_t(frames) * thread / threads); };
        const int first = firstOf(self);
        const int rows = firstOf(self + 1) - first;
        // Made: nobody reads another's gated rows of a layer until it says so, and it writes them again
        // only past two later meetings.
        auto gatedMade = [&](int layer) {
            gatedUpTo[size_t(self)].store(layer + 1, std::memory_order_release);
            gatedUpTo[size_t(self)].notify_all();
        };
        auto awaitNeighbours = [&](int layer) {
            for (int other = 0; other < threads; ++other) {
                if (other == self || firstOf(other + 1) <= first - reach || firstOf(other) >= first + rows + reach)
                    continue;
                std::atomic<int>& made = gatedUpTo[size_t(other)];
                for (int seen = made.load(std::memory_order_acquire); seen <= layer;
                     seen = made.load(std::memory_order_acquire))
                    made.wait(seen, std::memory_order_acquire);
            }
        };
        // Its rows' intermediate values.
        std::vector<float> hidden, y(size_t(rows) * 2 * width), mixed(size_t(rows) * width);
        auto feedForward = [&](const ParakeetNorm& norm, const ParakeetLinear& in, const std::vector<float>& inBias,
                               const ParakeetLinear& out, const std::vector<float>& outBias) {
            hidden.resize(size_t(rows) * in.outputs());
            applyRows(in, x.row(first), first, rows, hidden.data(), biasOf(inBias),
                      [&norm, width](int, const float* from, float* to) { normRow(from, to, width, norm); },
                      [](float* o, size_t stride, int, int fromRow, int toRow, int a, int b) {
                          for (int r = fromRow; r < toRow; ++r) siluRow(o + size_t(r) * stride + a, b - a);
                      });
            applyRows(out, hidden.data(), first, rows, y.data(), biasOf(outBias), {},
                      addedTo(0.5f));
        };
        for (size_t layer = 0; layer < weights_.layers.size(); ++layer) {
            const ParakeetLayer& l = weights_.layers[layer];
            if (rows > 0) {
                feedForward(l.feedForward1Norm, l.feedForward1In, l.feedForward1InBias, l.feedForward1Out,
                            l.feedForward1OutBias);
                // The query and key in one product, which norms each row as it reads it and keeps the
                // normed row for the value; each head's query with its two biases.
                applyRows(
                    l.queryKey, x.row(first), first, rows, queryKey.row(first), biasOf(queryKeyBiasOf[layer]),
                    [&](int r, const float* in, float* out) {
                        normRow(in, out, width, l.attentionNorm);
                        std::copy(out, out + width, normed.row(r));
                    },
                    [&](float* out, size_t stride, int at, int fromRow, int toRow, int a, int b) {
                        if (a < width)
                            biasedHeads(l, frames, dk, out, stride, at, fromRow, toRow, a, std::min(b, width),
                                        withU.data(), withV.data());
                    });
                applyRows(l.value, normed.row(first), first, rows, v.row(first), biasOf(l.valueBias), {}, {});
            }
            // Past the longest kept, the team shares this utterance's positions' product out by columns,
            // which the meeting below ends.
            if (!kept)
                l.position.applyAcrossTeam(positions.values.data(), spans, made.values.data(), nullptr, {}, false);
#pragma omp barrier
            const float* p = kept ? kept->of(layer, frames) : made.values.data();
            // Each head's scores, softmax and weighted values; the heads' outputs land side by side.
#pragma omp for schedule(static)
            for (int h = 0; h < heads; ++h) {
                float* shifts = relative.data() + size_t(h) * frames * spans;
                float* scores = content.data() + size_t(h) * frames * frames;
                parakeetProduct(1, frames, dk, spans, {withV.data() + size_t(h) * frames * dk, f * dk, dk, 1},
                                {p + size_t(h) * dk, dk, 1, w}, {shifts, f * s, s, 1});
                parakeetProduct(1, frames, dk, frames, {withU.data() + size_t(h) * frames * dk, f * dk, dk, 1},
                                {queryKey.values.data() + width + size_t(h) * dk, dk, 1, 2 * w},
                                {scores, f * f, f, 1});
                // Key j sits at relative position i − j, the table's row T−1−i+j.
                for (int i = 0; i < frames; ++i)
                    softmaxRow(scores + size_t(i) * frames, shifts + size_t(i) * spans + (frames - 1 - i), frames,
                               scale);
                parakeetProduct(1, frames, frames, dk, {scores, f * f, f, 1},
                                {v.values.data() + size_t(h) * dk, dk, w, 1},
                                {context.values.data() + size_t(h) * dk, dk, w, 1});
            }
            if (rows > 0) {
                applyRows(l.out, context.row(first), first, rows, y.data(), biasOf(l.outBias), {}, addedTo(1.0f));
                hidden.resize(size_t(rows) * 2 * width);
                applyRows(l.pointwise1, x.row(first), first, rows, hidden.data(), biasOf(l.pointwise1Bias),
                          [&](int, const float* in, float* out) { normRow(in, out, width, l.convNorm); }, {});
                for (int r = 0; r < rows; ++r)
                    gateRow(hidden.data() + size_t(r) * 2 * width, hidden.data() + size_t(r) * 2 * width + width,
                            gated.row(first + r), width);
            }
            gatedMade(int(layer));
            awaitNeighbours(int(layer));
            if (rows > 0) {
                for (int r = 0; r < rows; ++r)
                    mixedRow(l, gated, taps[layer].data(), kernel, first + r, mixed.data() + size_t(r) * width);
                applyRows(l.pointwise2, mixed.data(), first, rows, y.data(),
                          biasOf(l.pointwise2Bias), {}, addedTo(1.0f));
                feedForward(l.feedForward2Norm, l.feedForward2In, l.feedForward2InBias, l.feedForward2Out,
                            l.feedForward2OutBias);
                for (int r = first; r < first + rows; ++r) normRow(x.row(r), x.row(r), width, l.outNorm);
            }
        }
    }
}

ParakeetMatrix ParakeetEncoder::encode(const ParakeetMatrix& features) const {
    if (features.rows == 0) return ParakeetMatrix(0, config_.modelWidth);
    const bool byRows = fitParakeetThreadsToLoad();
    const int team = useParakeetThreads();
    ParakeetMatrix x = subsample(features);
    if (config_.xscaling)
        for (float& v : x.values) v *= std::sqrt(float(config_.modelWidth));
    // Past the longest kept, each layer makes its own for this utterance's positions alone.
    const auto kept = positionProducts(x.rows);
    const ParakeetMatrix positions =
        kept ? ParakeetMatrix() : positionRows(x.rows - 1, 2 * x.rows - 1, config_.modelWidth);
    // By rows only where a team shares rows enough to fill our kernels' tiles; the bits are the same.
    if (byRows && team > 1 && x.rows >= 8 * team && runsByRows()) {
        blocksByRows(x, kept.get(), positions);
        return x;
    }
    for (size_t layer = 0; layer < weights_.layers.size(); ++layer)
        block(weights_.layers[layer], x, kept ? kept->of(layer, x.rows) : nullptr, positions);
    return x;
}

std::shared_ptr<const ParakeetEncoder::PositionProducts> ParakeetEncoder::positionProducts(int frames) const {
    // The product of a block of rows sums in an order that follows the block's size, so the rows are
    // made in blocks of positions 64i … 64i−63 whatever the reach: a row has the same bits in every
    // utterance. Made for dictations up to 16 s (98 KB a row at this model's size, 31 MB in all): the
    // transcriber's 25 s utterances would hold 69 MB more for a tenth of their encoding.
    constexpr int kBlock = 64, kLongestKept = 128;
    const int blocks = (frames - 1 + kBlock - 1) / kBlock;
    if (blocks * kBlock > kLongestKept) return nullptr;
    std::lock_guard lock(positionsMutex_);
    if (positions_ && positions_->reach >= frames - 1) return positions_;
    auto made = std::make_shared<PositionProducts>();
    made->reach = blocks * kBlock;
    const int width = config_.modelWidth, rows = (2 * blocks + 1) * kBlock;
    for (const auto& layer : weights_.layers) made->layers.emplace_back(rows, layer.position.outputs());
    for (int block = 0; block < 2 * blocks + 1; ++block) {
        const ParakeetMatrix table = positionRows(made->reach - block * kBlock, kBlock, width);
        for (size_t layer = 0; layer < weights_.layers.size(); ++layer) {
            const ParakeetMatrix product = linear(table, weights_.layers[layer].position, {});
            std::copy(product.values.begin(), product.values.end(), made->layers[layer].row(block * kBlock));
        }
    }
    positions_ = made;
    return made;
}

}  // namespace kessa

#include "Kessa/Engines/LanguageModel/Int4Kernels.h"

#include <immintrin.h>

#include "Kessa/Engines/Kernels/ProcessorFeatures.h"
#include "Kessa/Engines/LanguageModel/Half.h"

// GCC 12's AVX-512 headers self-initialise locals, which its own warnings then flag (GCC bug 105593).
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <algorithm>
#include <cmath>

namespace kessa {

float QuantizedMatrix::scale(int row, int group) const {
    uint16_t v = scales[size_t(row) * (columns / groupSize) + group];
    return bfloat16 ? bfloat16ToFloat(v) : float16ToFloat(v);
}

float QuantizedMatrix::bias(int row, int group) const {
    uint16_t v = biases[size_t(row) * (columns / groupSize) + group];
    return bfloat16 ? bfloat16ToFloat(v) : float16ToFloat(v);
}

float QuantizedMatrix::weight(int row, int column) const {
    uint8_t byte = packed[size_t(row) * (columns / 2) + column / 2];
    int q = (column & 1) ? byte >> 4 : byte & 0xf;
    return scale(row, column / groupSize) * float(q) + bias(row, column / groupSize);
}

void QuantizedMatrix::dequantizeRow(int row, float* out) const {
    const uint8_t* bytes = packed + size_t(row) * (columns / 2);
    for (int g = 0; g < columns / groupSize; ++g) {
        const float s = scale(row, g), b = bias(row, g);
        for (int i = g * groupSize; i < (g + 1) * groupSize; i += 2) {
            out[i] = s * float(bytes[i / 2] & 0xf) + b;
            out[i + 1] = s * float(bytes[i / 2] >> 4) + b;
        }
    }
}

void QuantizedActivations::resize(int newCount, int newColumns) {
    count = newCount;
    columns = newColumns;
    values.resize(size_t(count) * columns);
    scales.resize(size_t(count) * (columns / kActivationBlock));
    sums.resize(size_t(count) * (columns / kActivationBlock));
}

void QuantizedActivations::quantize(int index, const float* x) {
    for (int b = 0; b < columns / kActivationBlock; ++b) quantizeBlock(index, b, x);
}

void QuantizedActivations::quantizeBlock(int index, int b, const float* x) {
    const int blocks = columns / kActivationBlock;
    const float* block = x + b * kActivationBlock;
    float largest = 0;
    for (int i = 0; i < kActivationBlock; ++i) largest = std::max(largest, std::fabs(block[i]));
    const float scale = largest / 127.0f;
    const float inverse = scale > 0 ? 1.0f / scale : 0.0f;
    int8_t* out = values.data() + size_t(index) * columns + b * kActivationBlock;
    int rounded = 0;
    for (int i = 0; i < kActivationBlock; ++i) {
        int q = int(std::lrintf(block[i] * inverse));
        q = std::clamp(q, -127, 127);
        out[(i & 1) ? 32 + i / 2 : i / 2] = int8_t(q);
        rounded += q;
    }
    scales[size_t(index) * blocks + b] = scale;
    // The bias term takes the rounded values too, so the product is exactly the weights times the
    // rounded activations: its error is Σw·e, over weights centred on zero. The exact float sum would
    // leave Σ(w − b)·e, over s·q, which are all positive and add up.
    sums[size_t(index) * blocks + b] = scale * float(rounded);
}

std::string kernelPathName(KernelPath path) {
    switch (path) {
        case KernelPath::reference:
            return "reference";
        case KernelPath::scalar:
            return "scalar";
        case KernelPath::avx2:
            return "avx2";
        case KernelPath::avxVnni:
            return "avx-vnni";
        case KernelPath::avx512Vnni:
            return "avx512-vnni";
    }
    return "unknown";
}

namespace {

// Each activation block's weight scale and bias for one row, converted once per row.
struct RowTerms {
    float scale[kMaxColumns / kActivationBlock];
    float bias[kMaxColumns / kActivationBlock];

    RowTerms() = default;
    RowTerms(const QuantizedMatrix& w, int row) { fill(w, row); }
    void fill(const QuantizedMatrix& w, int row) {
        const int groups = w.columns / w.groupSize, perGroup = w.groupSize / kActivationBlock;
        const uint16_t* scales = w.scales + size_t(row) * groups;
        const uint16_t* biases = w.biases + size_t(row) * groups;
        for (int g = 0; g < groups; ++g) {
            const float s = w.bfloat16 ? bfloat16ToFloat(scales[g]) : float16ToFloat(scales[g]);
            const float b = w.bfloat16 ? bfloat16ToFloat(biases[g]) : float16ToFloat(biases[g]);
            for (int k = 0; k < perGroup; ++k) {
                scale[g * perGroup + k] = s;
                bias[g * perGroup + k] = b;
            }
        }
    }
};

// Exact integer sums, combined in double: what every other path approximates.
void referenceKernel(const QuantizedMatrix& w, int row, const QuantizedActivations& x, int first, int tokens,
                     float* out) {
    const uint8_t* bytes = w.packed + size_t(row) * (w.columns / 2);
    for (int t = 0; t < tokens; ++t) {
        const int8_t* v = x.valuesOf(first + t);
        double total = 0;
        for (int b = 0; b < w.columns / kActivationBlock; ++b) {
            int64_t dot = 0;
            for (int j = 0; j < 32; ++j) {
                const uint8_t byte = bytes[b * 32 + j];
                dot += int64_t(byte & 0xf) * v[b * 64 + j] + int64_t(byte >> 4) * v[b * 64 + 32 + j];
            }
            const int group = b * kActivationBlock / w.groupSize;
            total += double(w.scale(row, group)) * double(x.scalesOf(first + t)[b]) * double(dot) +
                     double(w.bias(row, group)) * double(x.sumsOf(first + t)[b]);
        }
        out[t] = float(total);
    }
}

void scalarKernel(const QuantizedMatrix& w, int row, const QuantizedActivations& x, int first, int tokens,
                  float* out) {
    const uint8_t* bytes = w.packed + size_t(row) * (w.columns / 2);
    const int blocks = w.columns / kActivationBlock;
    const RowTerms terms(w, row);
    for (int t = 0; t < tokens; ++t) {
        const int8_t* v = x.valuesOf(first + t);
        const float* xs = x.scalesOf(first + t);
        const float* sums = x.sumsOf(first + t);
        float total = 0;
        for (int b = 0; b < blocks; ++b) {
            int32_t dot = 0;
            const uint8_t* block = bytes + b * 32;
            const int8_t* xv = v + b * 64;
            for (int j = 0; j < 32; ++j)
                dot += int32_t(block[j] & 0xf) * xv[j] + int32_t(block[j] >> 4) * xv[32 + j];
            total += terms.scale[b] * xs[b] * float(dot) + terms.bias[b] * sums[b];
        }
        out[t] = total;
    }
}

#define KESSA_TARGET_AVX2 __attribute__((target("avx2,fma,f16c")))
#define KESSA_TARGET_AVXVNNI __attribute__((target("avx2,fma,f16c,avxvnni")))
#define KESSA_TARGET_AVX512VNNI \
    __attribute__((target("avx512f,avx512bw,avx512dq,avx512vl,avx512vnni,avx2,fma,f16c")))

KESSA_TARGET_AVX2 inline float horizontalSum(__m256 v) {
    __m128 low = _mm256_castps256_ps128(v), high = _mm256_extractf128_ps(v, 1);
    low = _mm_add_ps(low, high);
    low = _mm_add_ps(low, _mm_movehl_ps(low, low));
    low = _mm_add_ss(low, _mm_movehdup_ps(low));
    return _mm_cvtss_f32(low);
}

KESSA_TARGET_AVX2 inline __m256i dotAvx2(__m256i lo, __m256i hi, __m256i even, __m256i odd) {
    // Each pair of 4-bit × 8-bit products is below 2 × 15 × 127, so the 16-bit sums cannot saturate.
    const __m256i sum = _mm256_add_epi16(_mm256_maddubs_epi16(lo, even), _mm256_maddubs_epi16(hi, odd));
    return _mm256_madd_epi16(sum, _mm256_set1_epi16(1));
}

KESSA_TARGET_AVXVNNI inline __m256i dotAvxVnni(__m256i lo, __m256i hi, __m256i even, __m256i odd) {
    return _mm256_dpbusd_avx_epi32(_mm256_dpbusd_avx_epi32(_mm256_setzero_si256(), lo, even), hi, odd);
}

KESSA_TARGET_AVX2 inline __m256 eightTerms(const uint16_t* bits, bool bfloat16) {
    const __m128i half = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bits));
    return bfloat16 ? _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_cvtepu16_epi32(half), 16))
                    : _mm256_cvtph_ps(half);
}

// For one row and `tokens` tokens: the product of weight and activation scales of every block
// (scales[t × stride + b]) and the bias term Σ bias·sum (biasTotal[t]), eight blocks at a time where
// each block is a group of its own.
template <int tokens>
KESSA_TARGET_AVX2 void blockTerms256(const QuantizedMatrix& w, int row, const QuantizedActivations& x,
                                     int first, float* scales, int stride, float* biasTotal) {
    const int blocks = w.columns / kActivationBlock;
    if (w.groupSize != kActivationBlock) {
        const RowTerms terms(w, row);
        for (int t = 0; t < tokens; ++t) {
            const float* xs = x.scalesOf(first + t);
            const float* sums = x.sumsOf(first + t);
            float bias = 0;
            for (int b = 0; b < blocks; ++b) {
                scales[t * stride + b] = terms.scale[b] * xs[b];
                bias += terms.bias[b] * sums[b];
            }
            biasTotal[t] = bias;
        }
        return;
    }
    const uint16_t* rowScales = w.scales + size_t(row) * blocks;
    const uint16_t* rowBiases = w.biases + size_t(row) * blocks;
    __m256 bias[tokens];
    const float* xs[tokens];
    const float* sums[tokens];
#pragma GCC unroll 4
    for (int t = 0; t < tokens; ++t) {
        bias[t] = _mm256_setzero_ps();
        xs[t] = x.scalesOf(first + t);
        sums[t] = x.sumsOf(first + t);
    }
    int b = 0;
    for (; b + 8 <= blocks; b += 8) {
        const __m256 scale = eightTerms(rowScales + b, w.bfloat16);
        const __m256 biasValues = eightTerms(rowBiases + b, w.bfloat16);
#pragma GCC unroll 4
        for (int t = 0; t < tokens; ++t) {
            _mm256_storeu_ps(scales + t * stride + b, _mm256_mul_ps(scale, _mm256_loadu_ps(xs[t] + b)));
            bias[t] = _mm256_fmadd_ps(biasValues, _mm256_loadu_ps(sums[t] + b), bias[t]);
        }
    }
    for (int t = 0; t < tokens; ++t) {
        float total = horizontalSum(bias[t]);
        for (int k = b; k < blocks; ++k) {
            scales[t * stride + k] = w.scale(row, k) * xs[t][k];
            total += w.bias(row, k) * sums[t][k];
        }
        biasTotal[t] = total;
    }
}

// One 256-bit kernel body for both AVX2 and AVX-VNNI; `DOT` multiplies a block's nibbles with int8
// values. A tile of Rows × Tokens products per pass: each row's nibbles are unpacked once for all the
// tile's tokens and each token's values loaded once for all its rows. Every product is summed in the
// same order whatever the tile, so a token's result does not depend on the tokens beside it.
#define KESSA_ROW_KERNEL_256(NAME, TARGET, DOT)                                                              \
    template <int Rows, int Tokens>                                                                          \
    TARGET void NAME##Tile(const QuantizedMatrix& w, int row, const QuantizedActivations& x, int first,      \
                           float* out) {                                                                     \
        constexpr int kMaxBlocks = kMaxColumns / kActivationBlock;                                           \
        const int blocks = w.columns / kActivationBlock;                                                     \
        const size_t rowBytes = size_t(w.columns / 2);                                                       \
        const __m256i mask = _mm256_set1_epi8(0x0f);                                                         \
        /* Decoding reads each row once, straight from memory: ask for the next tile's early. */             \
        if (Tokens == 1 && row + 2 * Rows <= w.rows) {                                                       \
            const char* next = reinterpret_cast<const char*>(w.packed + size_t(row + Rows) * rowBytes);      \
            for (size_t offset = 0; offset < Rows * rowBytes; offset += 64)                                  \
                _mm_prefetch(next + offset, _MM_HINT_T0);                                                    \
            const size_t groups = size_t(w.columns / w.groupSize);                                           \
            _mm_prefetch(reinterpret_cast<const char*>(w.scales + size_t(row + Rows) * groups),              \
                         _MM_HINT_T0);                                                                       \
            _mm_prefetch(reinterpret_cast<const char*>(w.biases + size_t(row + Rows) * groups),              \
                         _MM_HINT_T0);                                                                       \
        }                                                                                                    \
        const uint8_t* bytes[Rows];                                                                          \
        alignas(32) float scales[Rows][Tokens][kMaxBlocks];                                                  \
        float biasTotal[Rows][Tokens];                                                                       \
        __m256 acc[Rows][Tokens];                                                                            \
        const int8_t* values[Tokens];                                                                        \
        for (int t = 0; t < Tokens; ++t) values[t] = x.valuesOf(first + t);                                  \
        for (int r = 0; r < Rows; ++r) {                                                                     \
            bytes[r] = w.packed + size_t(row + r) * rowBytes;                                                \
            for (int t = 0; t < Tokens; ++t) acc[r][t] = _mm256_setzero_ps();                                \
            blockTerms256<Tokens>(w, row + r, x, first, scales[r][0], kMaxBlocks, biasTotal[r]);             \
        }                                                                                                    \
        for (int b = 0; b < blocks; ++b) {                                                                   \
            __m256i lo[Rows], hi[Rows];                                                                      \
            _Pragma("GCC unroll 2") for (int r = 0; r < Rows; ++r) {                                         \
                const __m256i packed =                                                                       \
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes[r] + b * 32));                 \
                lo[r] = _mm256_and_si256(packed, mask);                                                      \
                hi[r] = _mm256_and_si256(_mm256_srli_epi16(packed, 4), mask);                                \
            }                                                                                                \
            _Pragma("GCC unroll 4") for (int t = 0; t < Tokens; ++t) {                                       \
                const int8_t* v = values[t] + b * 64;                                                        \
                const __m256i even = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v));                \
                const __m256i odd = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + 32));            \
                _Pragma("GCC unroll 2") for (int r = 0; r < Rows; ++r) acc[r][t] =                           \
                    _mm256_fmadd_ps(_mm256_cvtepi32_ps(DOT(lo[r], hi[r], even, odd)),                        \
                                    _mm256_broadcast_ss(&scales[r][t][b]), acc[r][t]);                       \
            }                                                                                                \
        }                                                                                                    \
        for (int r = 0; r < Rows; ++r)                                                                       \
            for (int t = 0; t < Tokens; ++t)                                                                 \
                out[r * kTileTokens + t] = horizontalSum(acc[r][t]) + biasTotal[r][t];                       \
    }                                                                                                        \
    template <int Rows>                                                                                      \
    void NAME##Rows(const QuantizedMatrix& w, int row, const QuantizedActivations& x, int first, int tokens, \
                    float* out) {                                                                            \
        switch (tokens) {                                                                                    \
            case 4:                                                                                          \
                NAME##Tile<Rows, 4>(w, row, x, first, out);                                                  \
                break;                                                                                       \
            case 3:                                                                                          \
                NAME##Tile<Rows, 3>(w, row, x, first, out);                                                  \
                break;                                                                                       \
            case 2:                                                                                          \
                NAME##Tile<Rows, 2>(w, row, x, first, out);                                                  \
                break;                                                                                       \
            default:                                                                                         \
                NAME##Tile<Rows, 1>(w, row, x, first, out);                                                  \
                break;                                                                                       \
        }                                                                                                    \
    }                                                                                                        \
    void NAME(const QuantizedMatrix& w, int row, int rows, const QuantizedActivations& x, int first,         \
              int tokens, float* out) {                                                                      \
        if (rows == 2)                                                                                       \
            NAME##Rows<2>(w, row, x, first, tokens, out);                                                    \
        else                                                                                                 \
            NAME##Rows<1>(w, row, x, first, tokens, out);                                                    \
    }

KESSA_ROW_KERNEL_256(avx2Kernel, KESSA_TARGET_AVX2, dotAvx2)
KESSA_ROW_KERNEL_256(avxVnniKernel, KESSA_TARGET_AVXVNNI, dotAvxVnni)

// Two activation blocks per 512-bit step, and a tile of rows × tokens per pass so that the unpacked
// weights and the loaded activations are each used several times. The product of weight and activation
// scales, and the bias term, are computed for all blocks at once first. An odd last block takes 256 bits.
template <int Rows, int Tokens>
KESSA_TARGET_AVX512VNNI void avx512Tile(const QuantizedMatrix& w, int row, const QuantizedActivations& x,
                                        int first, float* out) {
    constexpr int kMaxBlocks = kMaxColumns / kActivationBlock;
    const int blocks = w.columns / kActivationBlock;
    const __m512i mask = _mm512_set1_epi8(0x0f);
    const __m512i halves = _mm512_set_epi32(1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0);
    const uint8_t* bytes[Rows];
    alignas(64) float scales[Rows][Tokens][kMaxBlocks + 16];
    float biasTotal[Rows][Tokens];
    __m512 acc[Rows][Tokens];
    // Rows are read once per token while decoding, straight from memory: ask for the next tile's early.
    if (Tokens == 1 && row + 2 * Rows <= w.rows) {
        const size_t rowBytes = size_t(w.columns / 2);
        const char* next = reinterpret_cast<const char*>(w.packed + size_t(row + Rows) * rowBytes);
        for (size_t offset = 0; offset < Rows * rowBytes; offset += 64)
            _mm_prefetch(next + offset, _MM_HINT_T0);
        const size_t groups = size_t(w.columns / w.groupSize);
        _mm_prefetch(reinterpret_cast<const char*>(w.scales + size_t(row + Rows) * groups), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(w.biases + size_t(row + Rows) * groups), _MM_HINT_T0);
    }
    for (int r = 0; r < Rows; ++r) {
        bytes[r] = w.packed + size_t(row + r) * (w.columns / 2);
        for (int t = 0; t < Tokens; ++t) acc[r][t] = _mm512_setzero_ps();
        if (w.groupSize == kActivationBlock) {
            // One group per block: sixteen blocks' scales and biases at a time.
            const uint16_t* rowScales = w.scales + size_t(row + r) * blocks;
            const uint16_t* rowBiases = w.biases + size_t(row + r) * blocks;
            __m512 bias[Tokens];
            for (int t = 0; t < Tokens; ++t) bias[t] = _mm512_setzero_ps();
            for (int b = 0; b < blocks; b += 16) {
                const __mmask16 lanes =
                    blocks - b >= 16 ? __mmask16(0xffff) : __mmask16((1u << (blocks - b)) - 1);
                const __m256i scaleBits = _mm256_maskz_loadu_epi16(lanes, rowScales + b);
                const __m256i biasBits = _mm256_maskz_loadu_epi16(lanes, rowBiases + b);
                const __m512 scale =
                    w.bfloat16 ? _mm512_castsi512_ps(_mm512_slli_epi32(_mm512_cvtepu16_epi32(scaleBits), 16))
                               : _mm512_cvtph_ps(scaleBits);
                const __m512 biasValues =
                    w.bfloat16 ? _mm512_castsi512_ps(_mm512_slli_epi32(_mm512_cvtepu16_epi32(biasBits), 16))
                               : _mm512_cvtph_ps(biasBits);
                for (int t = 0; t < Tokens; ++t) {
                    const __m512 xs = _mm512_maskz_loadu_ps(lanes, x.scalesOf(first + t) + b);
                    const __m512 sums = _mm512_maskz_loadu_ps(lanes, x.sumsOf(first + t) + b);
                    _mm512_store_ps(&scales[r][t][b], _mm512_mul_ps(scale, xs));
                    bias[t] = _mm512_fmadd_ps(biasValues, sums, bias[t]);
                }
            }
            for (int t = 0; t < Tokens; ++t) {
                const __m256 folded =
                    _mm256_add_ps(_mm512_castps512_ps256(bias[t]), _mm512_extractf32x8_ps(bias[t], 1));
                biasTotal[r][t] = horizontalSum(folded);
            }
        } else {
            const RowTerms terms(w, row + r);
            for (int t = 0; t < Tokens; ++t) {
                const float* xs = x.scalesOf(first + t);
                const float* sums = x.sumsOf(first + t);
                float bias = 0;
                for (int b = 0; b < blocks; ++b) {
                    scales[r][t][b] = terms.scale[b] * xs[b];
                    bias += terms.bias[b] * sums[b];
                }
                biasTotal[r][t] = bias;
            }
        }
    }
    int b = 0;
    for (; b + 1 < blocks; b += 2) {
        __m512i lo[Rows], hi[Rows];
        for (int r = 0; r < Rows; ++r) {
            const __m512i packed = _mm512_loadu_si512(bytes[r] + b * 32);
            lo[r] = _mm512_and_si512(packed, mask);
            hi[r] = _mm512_and_si512(_mm512_srli_epi16(packed, 4), mask);
        }
        for (int t = 0; t < Tokens; ++t) {
            const int8_t* v = x.valuesOf(first + t) + b * 64;
            const __m512i even = _mm512_inserti64x4(
                _mm512_zextsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(v))),
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + 64)), 1);
            const __m512i odd = _mm512_inserti64x4(
                _mm512_zextsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + 32))),
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + 96)), 1);
            for (int r = 0; r < Rows; ++r) {
                __m512i dot = _mm512_dpbusd_epi32(_mm512_setzero_si512(), lo[r], even);
                dot = _mm512_dpbusd_epi32(dot, hi[r], odd);
                const __m512 scale = _mm512_permutexvar_ps(
                    halves, _mm512_castps128_ps512(_mm_castpd_ps(
                                _mm_load_sd(reinterpret_cast<const double*>(&scales[r][t][b])))));
                acc[r][t] = _mm512_fmadd_ps(_mm512_cvtepi32_ps(dot), scale, acc[r][t]);
            }
        }
    }
    if (b < blocks) {
        const __m256i m = _mm256_set1_epi8(0x0f);
        for (int r = 0; r < Rows; ++r) {
            const __m256i packed = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes[r] + b * 32));
            const __m256i lo = _mm256_and_si256(packed, m);
            const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(packed, 4), m);
            for (int t = 0; t < Tokens; ++t) {
                const int8_t* v = x.valuesOf(first + t) + b * 64;
                __m256i dot = _mm256_dpbusd_epi32(_mm256_setzero_si256(), lo,
                                                  _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v)));
                dot = _mm256_dpbusd_epi32(dot, hi,
                                          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + 32)));
                const __m256 part = _mm256_mul_ps(_mm256_cvtepi32_ps(dot), _mm256_set1_ps(scales[r][t][b]));
                acc[r][t] = _mm512_add_ps(acc[r][t], _mm512_zextps256_ps512(part));
            }
        }
    }
    for (int r = 0; r < Rows; ++r)
        for (int t = 0; t < Tokens; ++t) {
            const __m256 folded =
                _mm256_add_ps(_mm512_castps512_ps256(acc[r][t]), _mm512_extractf32x8_ps(acc[r][t], 1));
            out[r * kTileTokens + t] = horizontalSum(folded) + biasTotal[r][t];
        }
}

template <int Rows>
void avx512Rows(const QuantizedMatrix& w, int row, const QuantizedActivations& x, int first, int tokens,
                float* out) {
    switch (tokens) {
        case 4:
            avx512Tile<Rows, 4>(w, row, x, first, out);
            break;
        case 3:
            avx512Tile<Rows, 3>(w, row, x, first, out);
            break;
        case 2:
            avx512Tile<Rows, 2>(w, row, x, first, out);
            break;
        default:
            avx512Tile<Rows, 1>(w, row, x, first, out);
            break;
    }
}

void avx512Kernel(const QuantizedMatrix& w, int row, int rows, const QuantizedActivations& x, int first,
                  int tokens, float* out) {
    if (rows == 2)
        avx512Rows<2>(w, row, x, first, tokens, out);
    else
        avx512Rows<1>(w, row, x, first, tokens, out);
}

// The paths that take one row at a time, run over the tile's rows.
template <void (*Single)(const QuantizedMatrix&, int, const QuantizedActivations&, int, int, float*)>
void eachRow(const QuantizedMatrix& w, int row, int rows, const QuantizedActivations& x, int first,
             int tokens, float* out) {
    for (int r = 0; r < rows; ++r) Single(w, row + r, x, first, tokens, out + r * kTileTokens);
}

bool supports(KernelPath path) {
    switch (path) {
        case KernelPath::reference:
        case KernelPath::scalar:
            return true;
        case KernelPath::avx2:
            return processorRuns(Isa::avx2);
        case KernelPath::avxVnni:
            return processorRuns(Isa::avxVnni);
        case KernelPath::avx512Vnni:
            return processorRuns(Isa::avx512);
    }
    return false;
}

void scalarHalfDots(const uint16_t* rows, size_t stride, int count, const float* const* queries,
                    int queryCount, int n, float* scores, size_t scoreStride) {
    for (int p = 0; p < count; ++p) {
        const uint16_t* row = rows + size_t(p) * stride;
        for (int q = 0; q < queryCount; ++q) {
            float total = 0;
            for (int i = 0; i < n; ++i) total += float16ToFloat(row[i]) * queries[q][i];
            scores[size_t(q) * scoreStride + p] = total;
        }
    }
}

void scalarHalfWeightedSum(const uint16_t* rows, size_t stride, int count, const float* weights,
                           size_t weightStride, int queryCount, int n, float* const* outs) {
    for (int p = 0; p < count; ++p) {
        const uint16_t* row = rows + size_t(p) * stride;
        for (int q = 0; q < queryCount; ++q) {
            const float weight = weights[size_t(q) * weightStride + p];
            for (int i = 0; i < n; ++i) outs[q][i] += weight * float16ToFloat(row[i]);
        }
    }
}

// One accumulator per query over the row, eight values at a time, so that a row's conversion serves
// every query; a ragged tail is added in scalar arithmetic.
template <int Queries>
KESSA_TARGET_AVX2 void avx2HalfDotsOf(const uint16_t* rows, size_t stride, int count,
                                      const float* const* queries, int n, float* scores, size_t scoreStride) {
    const int whole = n / 8 * 8;
    for (int p = 0; p < count; ++p) {
        const uint16_t* row = rows + size_t(p) * stride;
        __m256 acc[Queries];
        for (int q = 0; q < Queries; ++q) acc[q] = _mm256_setzero_ps();
        for (int i = 0; i < whole; i += 8) {
            const __m256 key = _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i)));
            for (int q = 0; q < Queries; ++q)
                acc[q] = _mm256_fmadd_ps(key, _mm256_loadu_ps(queries[q] + i), acc[q]);
        }
        for (int q = 0; q < Queries; ++q) {
            float total = horizontalSum(acc[q]);
            for (int i = whole; i < n; ++i) total += float16ToFloat(row[i]) * queries[q][i];
            scores[size_t(q) * scoreStride + p] = total;
        }
    }
}

KESSA_TARGET_AVX2 void avx2HalfDots(const uint16_t* rows, size_t stride, int count,
                                    const float* const* queries, int queryCount, int n, float* scores,
                                    size_t scoreStride) {
    for (int q = 0; q < queryCount; q += 4) {
        const int group = std::min(4, queryCount - q);
        float* out = scores + size_t(q) * scoreStride;
        switch (group) {
            case 4:
                avx2HalfDotsOf<4>(rows, stride, count, queries + q, n, out, scoreStride);
                break;
            case 3:
                avx2HalfDotsOf<3>(rows, stride, count, queries + q, n, out, scoreStride);
                break;
            case 2:
                avx2HalfDotsOf<2>(rows, stride, count, queries + q, n, out, scoreStride);
                break;
            default:
                avx2HalfDotsOf<1>(rows, stride, count, queries + q, n, out, scoreStride);
                break;
        }
    }
}

// Eight output values of every query at a time, kept in registers across all rows; each output value
// adds its rows in order, as the scalar helper does.
template <int Queries>
KESSA_TARGET_AVX2 void avx2HalfWeightedSumOf(const uint16_t* rows, size_t stride, int count,
                                             const float* weights, size_t weightStride, int n,
                                             float* const* outs) {
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256 acc[Queries];
        for (int q = 0; q < Queries; ++q) acc[q] = _mm256_loadu_ps(outs[q] + i);
        for (int p = 0; p < count; ++p) {
            const __m256 value = _mm256_cvtph_ps(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows + size_t(p) * stride + i)));
            for (int q = 0; q < Queries; ++q)
                acc[q] = _mm256_fmadd_ps(value, _mm256_broadcast_ss(weights + size_t(q) * weightStride + p),
                                         acc[q]);
        }
        for (int q = 0; q < Queries; ++q) _mm256_storeu_ps(outs[q] + i, acc[q]);
    }
    for (int p = 0; p < count && i < n; ++p) {
        const uint16_t* row = rows + size_t(p) * stride;
        for (int q = 0; q < Queries; ++q)
            for (int j = i; j < n; ++j)
                outs[q][j] += weights[size_t(q) * weightStride + p] * float16ToFloat(row[j]);
    }
}

KESSA_TARGET_AVX2 void avx2HalfWeightedSum(const uint16_t* rows, size_t stride, int count,
                                           const float* weights, size_t weightStride, int queryCount, int n,
                                           float* const* outs) {
    for (int q = 0; q < queryCount; q += 8) {
        const int group = std::min(8, queryCount - q);
        const float* w = weights + size_t(q) * weightStride;
        switch (group) {
            case 8:
                avx2HalfWeightedSumOf<8>(rows, stride, count, w, weightStride, n, outs + q);
                break;
            case 4:
                avx2HalfWeightedSumOf<4>(rows, stride, count, w, weightStride, n, outs + q);
                break;
            case 2:
                avx2HalfWeightedSumOf<2>(rows, stride, count, w, weightStride, n, outs + q);
                break;
            default:
                for (int k = 0; k < group; ++k)
                    avx2HalfWeightedSumOf<1>(rows, stride, count, w + size_t(k) * weightStride, weightStride,
                                             n, outs + q + k);
                break;
        }
    }
}

}  // namespace

std::vector<KernelPath> supportedKernelPaths() {
    std::vector<KernelPath> paths;
    for (KernelPath path : {KernelPath::reference, KernelPath::scalar, KernelPath::avx2, KernelPath::avxVnni,
                            KernelPath::avx512Vnni})
        if (supports(path)) paths.push_back(path);
    return paths;
}

KernelPath fastestKernelPath() {
    static const KernelPath fastest = [] {
        for (KernelPath path : {KernelPath::avx512Vnni, KernelPath::avxVnni, KernelPath::avx2})
            if (supports(path)) return path;
        return KernelPath::scalar;
    }();
    return fastest;
}

RowKernel rowKernel(KernelPath path) {
    switch (path) {
        case KernelPath::reference:
            return eachRow<referenceKernel>;
        case KernelPath::scalar:
            return eachRow<scalarKernel>;
        case KernelPath::avx2:
            return avx2Kernel;
        case KernelPath::avxVnni:
            return avxVnniKernel;
        case KernelPath::avx512Vnni:
            return avx512Kernel;
    }
    return eachRow<scalarKernel>;
}

HalfDots halfDots() {
    return supports(KernelPath::avx2) ? avx2HalfDots : scalarHalfDots;
}
HalfWeightedSum halfWeightedSum() {
    return supports(KernelPath::avx2) ? avx2HalfWeightedSum : scalarHalfWeightedSum;
}

}  // namespace kessa

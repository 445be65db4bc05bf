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
#include <cstring>
#include <type_traits>
#include <utility>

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

namespace {

// One block's rounded values (evens first, then odds) and their sum, for a given inverse step.
int quantizeScalar(const float* block, float inverse, int8_t* out) {
    int rounded = 0;
    for (int i = 0; i < kActivationBlock; ++i) {
        int q = int(std::lrintf(block[i] * inverse));
        q = std::clamp(q, -127, 127);
        out[(i & 1) ? 32 + i / 2 : i / 2] = int8_t(q);
        rounded += q;
    }
    return rounded;
}

// The same values eight at a time: rounding to nearest even, as lrintf does in the default mode.
__attribute__((target("avx2,fma"))) int quantizeAvx2(const float* block, float inverse, int8_t* out) {
    const __m256 scale = _mm256_set1_ps(inverse);
    const __m256i most = _mm256_set1_epi32(127), least = _mm256_set1_epi32(-127);
    __m256i evens[4], odds[4], total = _mm256_setzero_si256();
    for (int k = 0; k < 4; ++k) {
        __m256i q[2];
        for (int h = 0; h < 2; ++h) {
            const __m256 v = _mm256_mul_ps(_mm256_loadu_ps(block + 16 * k + 8 * h), scale);
            q[h] = _mm256_max_epi32(_mm256_min_epi32(_mm256_cvtps_epi32(v), most), least);
            total = _mm256_add_epi32(total, q[h]);
        }
        // Lanes 0, 2 | 4, 6 of each, then in order: the block's eight evens (and odds) of these sixteen.
        const __m256 a = _mm256_castsi256_ps(q[0]), b = _mm256_castsi256_ps(q[1]);
        evens[k] = _mm256_permute4x64_epi64(_mm256_castps_si256(_mm256_shuffle_ps(a, b, 0x88)), 0xd8);
        odds[k] = _mm256_permute4x64_epi64(_mm256_castps_si256(_mm256_shuffle_ps(a, b, 0xdd)), 0xd8);
    }
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const __m256i* halves[2] = {evens, odds};
    for (int h = 0; h < 2; ++h) {
        const __m256i* v = halves[h];
        const __m256i words =
            _mm256_packs_epi16(_mm256_packs_epi32(v[0], v[1]), _mm256_packs_epi32(v[2], v[3]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * h), _mm256_permutevar8x32_epi32(words, order));
    }
    __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(total), _mm256_extracti128_si256(total, 1));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4e));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xb1));
    return _mm_cvtsi128_si32(sum);
}

__attribute__((target("avx2,fma"))) float largestMagnitudeAvx2(const float* block) {
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    __m256 most = _mm256_setzero_ps();
    for (int i = 0; i < kActivationBlock; i += 8)
        most = _mm256_max_ps(most, _mm256_and_ps(_mm256_loadu_ps(block + i), magnitude));
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, most);
    return *std::max_element(lanes, lanes + 8);
}

}  // namespace

void QuantizedActivations::quantizeBlock(int index, int b, const float* x) {
    static const bool avx2 = processorRuns(Isa::avx2);
    const int blocks = columns / kActivationBlock;
    const float* block = x + b * kActivationBlock;
    float largest = 0;
    if (avx2)
        largest = largestMagnitudeAvx2(block);
    else
        for (int i = 0; i < kActivationBlock; ++i) largest = std::max(largest, std::fabs(block[i]));
    const float scale = largest / 127.0f;
    const float inverse = scale > 0 ? 1.0f / scale : 0.0f;
    int8_t* out = values.data() + size_t(index) * columns + b * kActivationBlock;
    const int rounded = avx2 ? quantizeAvx2(block, inverse, out) : quantizeScalar(block, inverse, out);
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

float halfToFloat(uint16_t bits, bool bfloat16) {
    return bfloat16 ? bfloat16ToFloat(bits) : float16ToFloat(bits);
}

const uint16_t* scalesOf(const uint8_t* block) {
    return reinterpret_cast<const uint16_t*>(block + kPanelNibbleBytes);
}
const uint16_t* biasesOf(const uint8_t* block) {
    return scalesOf(block) + kPanelRows;
}

// The integer dot product of one row of a panel block with a token's block of activations.
int32_t panelDot(const uint8_t* nibbles, int row, const int8_t* v) {
    int32_t dot = 0;
    for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 4; ++i) {
            const uint8_t byte = nibbles[j * 64 + row * 4 + i];
            dot += int32_t(byte & 0xf) * v[8 * j + i] + int32_t(byte >> 4) * v[8 * j + 4 + i];
        }
    return dot;
}

// Exact integer sums combined in double, on the panel layout: the model's slowest path.
void referencePanels(const PanelMatrix& w, int panel, const QuantizedActivations& x, int first, int count,
                     float* out, size_t stride) {
    const int rows = std::min(kPanelRows, w.rows() - panel * kPanelRows);
    for (int t = first; t < first + count; ++t)
        for (int r = 0; r < rows; ++r) {
            double total = 0;
            for (int b = 0; b < w.blocks(); ++b) {
                const uint8_t* block = w.block(panel, b);
                const int32_t dot = panelDot(block, r, x.valuesOf(t) + b * kActivationBlock);
                total += double(halfToFloat(scalesOf(block)[r], w.bfloat16())) * double(x.scalesOf(t)[b]) *
                             double(dot) +
                         double(halfToFloat(biasesOf(block)[r], w.bfloat16())) * double(x.sumsOf(t)[b]);
            }
            out[size_t(t) * stride + size_t(panel) * kPanelRows + size_t(r)] = float(total);
        }
}

// Two rows' four bytes of a step side by side in eight 16-bit lanes, against the step's activations
// repeated to match: the compiler's generic vectors, so that any processor takes them a vector at a time.
// A lane adds at most 2 · 15 · 127 per step, which over a block's eight steps stays within 16 bits.
using Lanes16 = int16_t __attribute__((vector_size(16)));
using Bytes8 = uint8_t __attribute__((vector_size(8)));

void scalarPanels(const PanelMatrix& w, int panel, const QuantizedActivations& x, int first, int count,
                  float* out, size_t stride) {
    const int rows = std::min(kPanelRows, w.rows() - panel * kPanelRows);
    for (int t = first; t < first + count; ++t) {
        float total[kPanelRows] = {};
        for (int b = 0; b < w.blocks(); ++b) {
            const uint8_t* block = w.block(panel, b);
            const int8_t* v = x.valuesOf(t) + b * kActivationBlock;
            Lanes16 sums[kPanelRows / 2] = {};
            for (int j = 0; j < 8; ++j) {
                const int8_t* a = v + 8 * j;
                const Lanes16 low = {a[0], a[1], a[2], a[3], a[0], a[1], a[2], a[3]};
                const Lanes16 high = {a[4], a[5], a[6], a[7], a[4], a[5], a[6], a[7]};
                for (int pair = 0; pair < kPanelRows / 2; ++pair) {
                    Bytes8 bytes;
                    std::memcpy(&bytes, block + j * 64 + pair * 8, 8);
                    const Lanes16 weights = __builtin_convertvector(bytes, Lanes16);
                    sums[pair] += (weights & 0xf) * low + (weights >> 4) * high;
                }
            }
            const float step = x.scalesOf(t)[b], sum = x.sumsOf(t)[b];
            for (int r = 0; r < rows; ++r) {
                const Lanes16& lanes = sums[r / 2];
                const int k = (r % 2) * 4;
                const int32_t dot = int32_t(lanes[k]) + lanes[k + 1] + lanes[k + 2] + lanes[k + 3];
                total[r] += float(dot) * step * halfToFloat(scalesOf(block)[r], w.bfloat16()) +
                            halfToFloat(biasesOf(block)[r], w.bfloat16()) * sum;
            }
        }
        std::copy(total, total + rows, out + size_t(t) * stride + size_t(panel) * kPanelRows);
    }
}

#define KESSA_TARGET_AVX2 __attribute__((target("avx2,fma,f16c")))
#define KESSA_TARGET_AVXVNNI __attribute__((target("avx2,fma,f16c,avxvnni")))
#define KESSA_TARGET_AVX512VNNI \
    __attribute__((target("avx512f,avx512bw,avx512dq,avx512vl,avx512vnni,avx2,fma,f16c")))
#define KESSA_INLINE inline __attribute__((always_inline))

// Calls f(std::integral_constant<int, n>{}) for a count n of 1 … Most, so that a run of any length
// takes the kernel unrolled for it; nothing for another n.
template <int Most, class F>
void withCount(int n, F&& f) {
    [&]<int... N>(std::integer_sequence<int, N...>) {
        (void)((n == N + 1 && (f(std::integral_constant<int, N + 1>{}), true)) || ...);
    }(std::make_integer_sequence<int, Most>{});
}

KESSA_TARGET_AVX2 inline float horizontalSum(__m256 v) {
    __m128 low = _mm256_castps256_ps128(v), high = _mm256_extractf128_ps(v, 1);
    low = _mm_add_ps(low, high);
    low = _mm_add_ps(low, _mm_movehl_ps(low, low));
    low = _mm_add_ss(low, _mm_movehdup_ps(low));
    return _mm_cvtss_f32(low);
}

KESSA_INLINE int32_t fourBytes(const int8_t* bytes) {
    int32_t four;
    std::memcpy(&four, bytes, 4);
    return four;
}

KESSA_TARGET_AVX2 KESSA_INLINE __m256 eightHalves(const uint16_t* bits, bool bfloat16) {
    const __m128i half = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bits));
    return bfloat16 ? _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_cvtepu16_epi32(half), 16))
                    : _mm256_cvtph_ps(half);
}

// A block's integer sums for eight rows (one half of a panel) and Tokens tokens: each step's nibbles are
// unpacked once for all the tokens.
struct Avx2Dot {
    template <int Tokens>
    KESSA_TARGET_AVX2 static KESSA_INLINE void block(const uint8_t* nibbles, const int8_t* const* v,
                                                     __m256i* dot) {
        const __m256i mask = _mm256_set1_epi8(0x0f), ones = _mm256_set1_epi16(1);
        // A 16-bit lane takes two products of at most 15 × 127 per instruction, so two steps' four
        // instructions cannot saturate it; then the pairs are widened. Wider groups would keep more
        // registers live than there are.
#pragma GCC unroll 4
        for (int j = 0; j < 8; j += 2) {
            const __m256i packed0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(nibbles + j * 64));
            const __m256i packed1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(nibbles + j * 64 + 64));
            const __m256i lo0 = _mm256_and_si256(packed0, mask);
            const __m256i hi0 = _mm256_and_si256(_mm256_srli_epi16(packed0, 4), mask);
            const __m256i lo1 = _mm256_and_si256(packed1, mask);
            const __m256i hi1 = _mm256_and_si256(_mm256_srli_epi16(packed1, 4), mask);
#pragma GCC unroll 8
            for (int t = 0; t < Tokens; ++t) {
                const int8_t* at = v[t] + 8 * j;
                const __m256i step0 = _mm256_add_epi16(_mm256_maddubs_epi16(lo0, _mm256_set1_epi32(fourBytes(at))),
                                                       _mm256_maddubs_epi16(hi0, _mm256_set1_epi32(fourBytes(at + 4))));
                const __m256i step1 =
                    _mm256_add_epi16(_mm256_maddubs_epi16(lo1, _mm256_set1_epi32(fourBytes(at + 8))),
                                     _mm256_maddubs_epi16(hi1, _mm256_set1_epi32(fourBytes(at + 12))));
                dot[t] = _mm256_add_epi32(dot[t], _mm256_madd_epi16(_mm256_add_epi16(step0, step1), ones));
            }
        }
    }
};

struct AvxVnniDot {
    template <int Tokens>
    KESSA_TARGET_AVXVNNI static KESSA_INLINE void block(const uint8_t* nibbles, const int8_t* const* v,
                                                        __m256i* dot) {
        const __m256i mask = _mm256_set1_epi8(0x0f);
        // Two chains of sums per token, so that more instructions are in flight than one chain's latency
        // allows.
        __m256i high[Tokens];
#pragma GCC unroll 8
        for (int t = 0; t < Tokens; ++t) high[t] = _mm256_setzero_si256();
#pragma GCC unroll 8
        for (int j = 0; j < 8; ++j) {
            const __m256i packed = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(nibbles + j * 64));
            const __m256i lo = _mm256_and_si256(packed, mask);
            const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(packed, 4), mask);
#pragma GCC unroll 8
            for (int t = 0; t < Tokens; ++t) {
                dot[t] = _mm256_dpbusd_avx_epi32(dot[t], lo, _mm256_set1_epi32(fourBytes(v[t] + 8 * j)));
                high[t] = _mm256_dpbusd_avx_epi32(high[t], hi, _mm256_set1_epi32(fourBytes(v[t] + 8 * j + 4)));
            }
        }
#pragma GCC unroll 8
        for (int t = 0; t < Tokens; ++t) dot[t] = _mm256_add_epi32(dot[t], high[t]);
    }
};

// How far ahead of a block a single pass over whole panels asks for weights: four blocks, which measured
// faster than none and than sixteen.
constexpr int kPrefetchAhead = 4 * kPanelBlockBytes;

// One 256-bit body for AVX2 and AVX-VNNI: half a panel × up to four tokens per pass, each token with its
// own accumulator, so a token's result is the same in any tile.
#define KESSA_PANEL_KERNEL_256(NAME, TARGET, DOT)                                                              \
    template <int Tokens, int Halves>                                                                          \
    TARGET void NAME##Tile(const PanelMatrix& w, int panel, int half, int rows, const QuantizedActivations& x, \
                           int first, float* out, size_t stride) {                                             \
        const int8_t* values[Tokens];                                                                          \
        const float* steps[Tokens];                                                                            \
        const float* sums[Tokens];                                                                             \
        __m256 acc[Halves][Tokens];                                                                            \
        for (int t = 0; t < Tokens; ++t) {                                                                     \
            values[t] = x.valuesOf(first + t);                                                                 \
            steps[t] = x.scalesOf(first + t);                                                                  \
            sums[t] = x.sumsOf(first + t);                                                                     \
            for (int h = 0; h < Halves; ++h) acc[h][t] = _mm256_setzero_ps();                                  \
        }                                                                                                      \
        const bool bfloat16 = w.bfloat16();                                                                    \
        for (int b = 0; b < w.blocks(); ++b) {                                                                 \
            const uint8_t* block = w.block(panel, b);                                                          \
            /* A whole-panel pass reads each weight once, and a thread's panels follow each other: ask a few   \
               blocks ahead, past the ends of panels and pages, for lines that need not stay in the caches. */ \
            if (Halves == 2)                                                                                   \
                for (int line = 0; line < kPanelBlockBytes; line += 64)                                        \
                    _mm_prefetch(reinterpret_cast<const char*>(block) + kPrefetchAhead + line, _MM_HINT_NTA);  \
            const int8_t* v[Tokens];                                                                           \
            _Pragma("GCC unroll 4") for (int t = 0; t < Tokens; ++t) v[t] = values[t] + b * kActivationBlock;  \
            _Pragma("GCC unroll 2") for (int h = 0; h < Halves; ++h) {                                         \
                __m256i dot[Tokens];                                                                           \
                _Pragma("GCC unroll 4") for (int t = 0; t < Tokens; ++t) dot[t] = _mm256_setzero_si256();      \
                DOT::block<Tokens>(block + (half + h) * 32, v, dot);                                           \
                const __m256 scale = eightHalves(scalesOf(block) + (half + h) * 8, bfloat16);                  \
                const __m256 bias = eightHalves(biasesOf(block) + (half + h) * 8, bfloat16);                   \
                _Pragma("GCC unroll 4") for (int t = 0; t < Tokens; ++t) {                                     \
                    const __m256 product =                                                                     \
                        _mm256_mul_ps(_mm256_cvtepi32_ps(dot[t]), _mm256_set1_ps(steps[t][b]));                \
                    acc[h][t] = _mm256_fmadd_ps(product, scale, acc[h][t]);                                    \
                    acc[h][t] = _mm256_fmadd_ps(bias, _mm256_set1_ps(sums[t][b]), acc[h][t]);                  \
                }                                                                                              \
            }                                                                                                  \
        }                                                                                                      \
        for (int h = 0; h < Halves; ++h)                                                                       \
            for (int t = 0; t < Tokens; ++t) {                                                                 \
                float* target =                                                                                \
                    out + size_t(first + t) * stride + size_t(panel) * kPanelRows + size_t(half + h) * 8;      \
                const int count = std::min(8, rows - h * 8);                                                   \
                if (count >= 8) {                                                                              \
                    _mm256_storeu_ps(target, acc[h][t]);                                                       \
                } else if (count > 0) {                                                                        \
                    alignas(32) float part[8];                                                                 \
                    _mm256_store_ps(part, acc[h][t]);                                                          \
                    std::copy(part, part + count, target);                                                     \
                }                                                                                              \
            }                                                                                                  \
    }                                                                                                          \
    /* One or two tokens take the whole panel in one pass, which reads each weight once; more take half        \
       a panel at a time, to keep their accumulators in registers. */                                          \
    void NAME(const PanelMatrix& w, int panel, const QuantizedActivations& x, int first, int count,            \
              float* out, size_t stride) {                                                                     \
        const int rows = std::min(kPanelRows, w.rows() - panel * kPanelRows);                                  \
        if (count == 1) return NAME##Tile<1, 2>(w, panel, 0, rows, x, first, out, stride);                     \
        if (count == 2) return NAME##Tile<2, 2>(w, panel, 0, rows, x, first, out, stride);                     \
        for (int half = 0; half * 8 < rows; ++half)                                                            \
            for (int t = first; t < first + count; t += 4) {                                                   \
                const int halfRows = rows - half * 8;                                                          \
                withCount<4>(std::min(4, first + count - t), [&](auto tokens) {                                \
                    NAME##Tile<tokens, 1>(w, panel, half, halfRows, x, t, out, stride);                        \
                });                                                                                            \
            }                                                                                                  \
    }

KESSA_PANEL_KERNEL_256(avx2Panels, KESSA_TARGET_AVX2, Avx2Dot)
KESSA_PANEL_KERNEL_256(avxVnniPanels, KESSA_TARGET_AVXVNNI, AvxVnniDot)

KESSA_TARGET_AVX512VNNI KESSA_INLINE __m512 sixteenHalves(const uint16_t* bits, bool bfloat16) {
    const __m256i half = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bits));
    return bfloat16 ? _mm512_castsi512_ps(_mm512_slli_epi32(_mm512_cvtepu16_epi32(half), 16))
                    : _mm512_cvtph_ps(half);
}

// A whole panel per 512-bit lane set and up to eight tokens per pass; the same sums per lane, in the same
// order, as the 256-bit paths.
template <int Tokens>
KESSA_TARGET_AVX512VNNI void avx512Tile(const PanelMatrix& w, int panel, int rows, const QuantizedActivations& x,
                                        int first, float* out, size_t stride) {
    const __m512i mask = _mm512_set1_epi8(0x0f);
    const int8_t* values[Tokens];
    const float* steps[Tokens];
    const float* sums[Tokens];
    __m512 acc[Tokens];
    for (int t = 0; t < Tokens; ++t) {
        values[t] = x.valuesOf(first + t);
        steps[t] = x.scalesOf(first + t);
        sums[t] = x.sumsOf(first + t);
        acc[t] = _mm512_setzero_ps();
    }
    const bool bfloat16 = w.bfloat16();
    for (int b = 0; b < w.blocks(); ++b) {
        const uint8_t* block = w.block(panel, b);
        __m512i dot[Tokens], high[Tokens];
#pragma GCC unroll 8
        for (int t = 0; t < Tokens; ++t) dot[t] = high[t] = _mm512_setzero_si512();
#pragma GCC unroll 8
        for (int j = 0; j < 8; ++j) {
            const __m512i packed = _mm512_loadu_si512(block + j * 64);
            const __m512i lo = _mm512_and_si512(packed, mask);
            const __m512i hi = _mm512_and_si512(_mm512_srli_epi16(packed, 4), mask);
#pragma GCC unroll 8
            for (int t = 0; t < Tokens; ++t) {
                const int8_t* v = values[t] + b * kActivationBlock + 8 * j;
                dot[t] = _mm512_dpbusd_epi32(dot[t], lo, _mm512_set1_epi32(fourBytes(v)));
                high[t] = _mm512_dpbusd_epi32(high[t], hi, _mm512_set1_epi32(fourBytes(v + 4)));
            }
        }
#pragma GCC unroll 8
        for (int t = 0; t < Tokens; ++t) dot[t] = _mm512_add_epi32(dot[t], high[t]);
        const __m512 scale = sixteenHalves(scalesOf(block), bfloat16);
        const __m512 bias = sixteenHalves(biasesOf(block), bfloat16);
#pragma GCC unroll 8
        for (int t = 0; t < Tokens; ++t) {
            const __m512 product = _mm512_mul_ps(_mm512_cvtepi32_ps(dot[t]), _mm512_set1_ps(steps[t][b]));
            acc[t] = _mm512_fmadd_ps(product, scale, acc[t]);
            acc[t] = _mm512_fmadd_ps(bias, _mm512_set1_ps(sums[t][b]), acc[t]);
        }
    }
    const __mmask16 lanes = rows >= 16 ? __mmask16(0xffff) : __mmask16((1u << rows) - 1);
    for (int t = 0; t < Tokens; ++t)
        _mm512_mask_storeu_ps(out + size_t(first + t) * stride + size_t(panel) * kPanelRows, lanes, acc[t]);
}

void avx512Panels(const PanelMatrix& w, int panel, const QuantizedActivations& x, int first, int count,
                  float* out, size_t stride) {
    const int rows = std::min(kPanelRows, w.rows() - panel * kPanelRows);
    int t = first;
    for (; t + 8 <= first + count; t += 8) avx512Tile<8>(w, panel, rows, x, t, out, stride);
    withCount<7>(first + count - t, [&](auto tokens) { avx512Tile<tokens>(w, panel, rows, x, t, out, stride); });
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

// One accumulator per query and row, eight values at a time, so that a row's conversion serves every
// query and a query's load every row; a few rows at a time, so that eight chains of sums are in flight
// whatever the count of queries. The eight accumulators are then folded together into one vector of
// sums, each one's lanes added in the same order whatever goes with it (an absent one is zero). A
// ragged tail is added in scalar arithmetic.
template <int Queries, int Rows>
KESSA_TARGET_AVX2 KESSA_INLINE void avx2HalfDotsOf(const uint16_t* rows, size_t stride,
                                                   const float* const* queries, int n, float* scores,
                                                   size_t scoreStride) {
    const int whole = n / 8 * 8;
    __m256 acc[8];
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) acc[k] = _mm256_setzero_ps();
    for (int i = 0; i < whole; i += 8) {
#pragma GCC unroll 8
        for (int r = 0; r < Rows; ++r) {
            const __m256 key = _mm256_cvtph_ps(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows + size_t(r) * stride + i)));
#pragma GCC unroll 8
            for (int q = 0; q < Queries; ++q)
                acc[q * Rows + r] = _mm256_fmadd_ps(key, _mm256_loadu_ps(queries[q] + i), acc[q * Rows + r]);
        }
    }
    // Lanes (0 + 1) + (2 + 3) and (4 + 5) + (6 + 7) of each, then the two added.
    const __m256 pairs0 = _mm256_hadd_ps(acc[0], acc[1]), pairs1 = _mm256_hadd_ps(acc[2], acc[3]);
    const __m256 pairs2 = _mm256_hadd_ps(acc[4], acc[5]), pairs3 = _mm256_hadd_ps(acc[6], acc[7]);
    const __m256 quads0 = _mm256_hadd_ps(pairs0, pairs1), quads1 = _mm256_hadd_ps(pairs2, pairs3);
    const __m256 sums = _mm256_add_ps(_mm256_permute2f128_ps(quads0, quads1, 0x20),
                                      _mm256_permute2f128_ps(quads0, quads1, 0x31));
    // A query's rows lie side by side in the sums, as in its scores.
    if (whole == n && Rows == 8) {
        _mm256_storeu_ps(scores, sums);
        return;
    }
    if (whole == n && Rows == 4) {
        _mm_storeu_ps(scores, _mm256_castps256_ps128(sums));
        _mm_storeu_ps(scores + scoreStride, _mm256_extractf128_ps(sums, 1));
        return;
    }
    alignas(32) float total[8];
    _mm256_store_ps(total, sums);
    for (int r = 0; r < Rows; ++r) {
        const uint16_t* row = rows + size_t(r) * stride;
        for (int q = 0; q < Queries; ++q) {
            float value = total[q * Rows + r];
            for (int i = whole; i < n; ++i) value += float16ToFloat(row[i]) * queries[q][i];
            scores[size_t(q) * scoreStride + size_t(r)] = value;
        }
    }
}

constexpr int kDotRowsAhead = 4;

template <int Queries>
KESSA_TARGET_AVX2 void avx2HalfDotsRows(const uint16_t* rows, size_t stride, int count,
                                        const float* const* queries, int n, float* scores,
                                        size_t scoreStride) {
    constexpr int kRows = 8 / Queries;
    int p = 0;
    for (; p + kRows <= count; p += kRows) {
        // Rows a few ahead, asked for beside the other threads' streams: a fifth faster. Past the last
        // row they reach beyond the head's rows, which is harmless.
        for (int r = 0; r < kRows; ++r)
            for (size_t line = 0; line < stride * sizeof(uint16_t); line += 64)
                _mm_prefetch(
                    reinterpret_cast<const char*>(rows + size_t(p + kDotRowsAhead + r) * stride) + line,
                    _MM_HINT_T0);
        avx2HalfDotsOf<Queries, kRows>(rows + size_t(p) * stride, stride, queries, n, scores + p,
                                       scoreStride);
    }
    for (; p < count; ++p)
        avx2HalfDotsOf<Queries, 1>(rows + size_t(p) * stride, stride, queries, n, scores + p, scoreStride);
}

KESSA_TARGET_AVX2 void avx2HalfDots(const uint16_t* rows, size_t stride, int count,
                                    const float* const* queries, int queryCount, int n, float* scores,
                                    size_t scoreStride) {
    for (int q = 0; q < queryCount; q += 8) {
        const int group = std::min(8, queryCount - q);
        float* out = scores + size_t(q) * scoreStride;
        withCount<8>(group, [&](auto queriesHere) {
            avx2HalfDotsRows<queriesHere>(rows, stride, count, queries + q, n, out, scoreStride);
        });
    }
}

// Eight output values of every query at a time, or a few eights for fewer queries so that eight chains
// of sums are in flight, kept in registers across a run of rows small enough to stay in the first-level
// cache while every value passes it; each output value adds its rows in order, as the scalar helper does.
template <int Queries, int Eights>
KESSA_TARGET_AVX2 void avx2HalfWeightedRun(const uint16_t* rows, size_t stride, int begin, int end,
                                           const float* weights, size_t weightStride, int i,
                                           float* const* outs, int ahead) {
    // Ahead of the last rows the prefetches reach past the head's rows, which is harmless.
    __m256 acc[Eights][Queries];
#pragma GCC unroll 8
    for (int e = 0; e < Eights; ++e)
#pragma GCC unroll 8
        for (int q = 0; q < Queries; ++q) acc[e][q] = _mm256_loadu_ps(outs[q] + i + 8 * e);
    for (int p = begin; p < end; ++p) {
        __m256 weight[Queries];
#pragma GCC unroll 8
        for (int q = 0; q < Queries; ++q)
            weight[q] = _mm256_broadcast_ss(weights + size_t(q) * weightStride + p);
        if (ahead > 0)
            for (size_t line = 0; line < stride * sizeof(uint16_t); line += 64)
                _mm_prefetch(reinterpret_cast<const char*>(rows + size_t(p + ahead) * stride) + line,
                             _MM_HINT_T0);
#pragma GCC unroll 8
        for (int e = 0; e < Eights; ++e) {
            const __m256 value = _mm256_cvtph_ps(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows + size_t(p) * stride + i + 8 * e)));
#pragma GCC unroll 8
            for (int q = 0; q < Queries; ++q) acc[e][q] = _mm256_fmadd_ps(value, weight[q], acc[e][q]);
        }
    }
#pragma GCC unroll 8
    for (int e = 0; e < Eights; ++e)
#pragma GCC unroll 8
        for (int q = 0; q < Queries; ++q) _mm256_storeu_ps(outs[q] + i + 8 * e, acc[e][q]);
}

// The first of several passes over a run reads a line of each row; it asks for the whole row a couple of
// rows ahead, so that the rows stream in as one (a fifth faster beside the other threads' streams).
constexpr int kRowsAhead = 2;

template <int Queries>
KESSA_TARGET_AVX2 void avx2HalfWeightedSumOf(const uint16_t* rows, size_t stride, int count,
                                             const float* weights, size_t weightStride, int n,
                                             float* const* outs) {
    constexpr int kEights = 8 / Queries;
    const int whole = n / 8 * 8;
    const int run = std::max(8, int((16 << 10) / (stride * sizeof(uint16_t))));
    for (int begin = 0; begin < count; begin += run) {
        const int end = std::min(count, begin + run);
        int i = 0;
        for (; i + 8 * kEights <= whole; i += 8 * kEights)
            avx2HalfWeightedRun<Queries, kEights>(rows, stride, begin, end, weights, weightStride, i, outs,
                                                  i == 0 && kEights < whole / 8 ? kRowsAhead : 0);
        for (; i < whole; i += 8)
            avx2HalfWeightedRun<Queries, 1>(rows, stride, begin, end, weights, weightStride, i, outs, 0);
    }
    const int i = whole;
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

void scalarGatedSilu(float* gate, const float* up, int n) {
    for (int i = 0; i < n; ++i) gate[i] = gate[i] / (1.0f + std::exp(-gate[i])) * up[i];
}

// e^x for x in [−87, 87]: 2^k · e^r with k the nearest integer to x·log2(e), r = x − k·ln 2 (in two parts,
// so that r is exact) and e^r from its Taylor series to r^7, within a few roundings of float over
// |r| ≤ ln2/2.
KESSA_TARGET_AVX2 KESSA_INLINE __m256 expAvx2(__m256 x) {
    x = _mm256_min_ps(_mm256_max_ps(x, _mm256_set1_ps(-87.0f)), _mm256_set1_ps(87.0f));
    const __m256 k = _mm256_round_ps(_mm256_mul_ps(x, _mm256_set1_ps(1.44269504088896341f)),
                                     _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    __m256 r = _mm256_fnmadd_ps(k, _mm256_set1_ps(0.693359375f), x);
    r = _mm256_fnmadd_ps(k, _mm256_set1_ps(-2.12194440e-4f), r);
    __m256 p = _mm256_set1_ps(1.0f / 5040);
    for (float c : {1.0f / 720, 1.0f / 120, 1.0f / 24, 1.0f / 6, 0.5f, 1.0f, 1.0f})
        p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(c));
    const __m256i power =
        _mm256_slli_epi32(_mm256_add_epi32(_mm256_cvtps_epi32(k), _mm256_set1_epi32(127)), 23);
    return _mm256_mul_ps(p, _mm256_castsi256_ps(power));
}

KESSA_TARGET_AVX2 void avx2GatedSilu(float* gate, const float* up, int n) {
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 x = _mm256_loadu_ps(gate + i);
        const __m256 e = expAvx2(_mm256_sub_ps(_mm256_setzero_ps(), x));
        const __m256 silu = _mm256_div_ps(x, _mm256_add_ps(_mm256_set1_ps(1.0f), e));
        _mm256_storeu_ps(gate + i, _mm256_mul_ps(silu, _mm256_loadu_ps(up + i)));
    }
    // A ragged tail goes through the same arithmetic, eight lanes wide.
    if (i < n) {
        alignas(32) float x[8] = {}, u[8] = {};
        std::copy(gate + i, gate + n, x);
        std::copy(up + i, up + n, u);
        avx2GatedSilu(x, u, 8);
        std::copy(x, x + (n - i), gate + i);
    }
}

void scalarSoftmax(float* row, int n, float scale) {
    float largest = -INFINITY;
    for (int p = 0; p < n; ++p) largest = std::max(largest, row[p] *= scale);
    float total = 0;
    for (int p = 0; p < n; ++p) total += (row[p] = std::exp(row[p] - largest));
    const float inverse = 1.0f / total;
    for (int p = 0; p < n; ++p) row[p] *= inverse;
}

KESSA_TARGET_AVX2 void avx2Softmax(float* row, int n, float scale) {
    const int whole = n / 8 * 8, tail = n - whole;
    const __m256 factor = _mm256_set1_ps(scale);
    __m256 most = _mm256_set1_ps(-INFINITY);
    for (int p = 0; p < whole; p += 8) {
        const __m256 v = _mm256_mul_ps(_mm256_loadu_ps(row + p), factor);
        _mm256_storeu_ps(row + p, v);
        most = _mm256_max_ps(most, v);
    }
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, most);
    float largest = *std::max_element(lanes, lanes + 8);
    for (int p = whole; p < n; ++p) largest = std::max(largest, row[p] *= scale);
    const __m256 shift = _mm256_set1_ps(largest);
    __m256 sums = _mm256_setzero_ps();
    for (int p = 0; p < whole; p += 8) {
        const __m256 e = expAvx2(_mm256_sub_ps(_mm256_loadu_ps(row + p), shift));
        _mm256_storeu_ps(row + p, e);
        sums = _mm256_add_ps(sums, e);
    }
    float total = horizontalSum(sums);
    // A ragged tail through the same arithmetic, eight lanes wide; only its own lanes count.
    if (tail > 0) {
        alignas(32) float part[8] = {};
        std::copy(row + whole, row + n, part);
        _mm256_store_ps(part, expAvx2(_mm256_sub_ps(_mm256_load_ps(part), shift)));
        for (int k = 0; k < tail; ++k) total += (row[whole + k] = part[k]);
    }
    const __m256 inverse = _mm256_set1_ps(1.0f / total);
    for (int p = 0; p < whole; p += 8)
        _mm256_storeu_ps(row + p, _mm256_mul_ps(_mm256_loadu_ps(row + p), inverse));
    for (int p = whole; p < n; ++p) row[p] *= 1.0f / total;
}

void scalarToHalves(const float* x, int n, uint16_t* out) {
    for (int i = 0; i < n; ++i) out[i] = floatToFloat16(x[i]);
}

KESSA_TARGET_AVX2 void avx2ToHalves(const float* x, int n, uint16_t* out) {
    int i = 0;
    for (; i + 8 <= n; i += 8)
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(out + i),
            _mm256_cvtps_ph(_mm256_loadu_ps(x + i), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
    for (; i < n; ++i) out[i] = floatToFloat16(x[i]);
}

double scalarSumOfSquares(const float* x, int n) {
    double squares = 0;
    for (int i = 0; i < n; ++i) squares += double(x[i]) * x[i];
    return squares;
}

// Sixteen chains of sums; a float's square is exact in double, so only the order of the additions differs.
KESSA_TARGET_AVX2 double avx2SumOfSquares(const float* x, int n) {
    __m256d acc[4] = {_mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_pd()};
    int i = 0;
    for (; i + 16 <= n; i += 16)
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k) {
            const __m256d v = _mm256_cvtps_pd(_mm_loadu_ps(x + i + 4 * k));
            acc[k] = _mm256_fmadd_pd(v, v, acc[k]);
        }
    const __m256d both = _mm256_add_pd(_mm256_add_pd(acc[0], acc[1]), _mm256_add_pd(acc[2], acc[3]));
    alignas(32) double lanes[4];
    _mm256_store_pd(lanes, both);
    double squares = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
    for (; i < n; ++i) squares += double(x[i]) * x[i];
    return squares;
}

}  // namespace

PanelMatrix::PanelMatrix(const QuantizedMatrix& m) : rows_(m.rows), columns_(m.columns), bfloat16_(m.bfloat16) {
    const size_t bytes = size_t(panels()) * size_t(blocks()) * kPanelBlockBytes;
    data_.reset(new (std::align_val_t(64)) uint8_t[bytes]);
}

void PanelMatrix::pack(const QuantizedMatrix& m, int first, int last) {
    const int perGroup = m.groupSize / kActivationBlock, groups = m.columns / m.groupSize;
    for (int panel = first; panel < last; ++panel)
        for (int b = 0; b < blocks(); ++b) {
            uint8_t* block = blockOf(panel, b);
            uint16_t* scales = reinterpret_cast<uint16_t*>(block + kPanelNibbleBytes);
            uint16_t* biases = scales + kPanelRows;
            for (int r = 0; r < kPanelRows; ++r) {
                const int row = panel * kPanelRows + r;
                if (row >= m.rows) {
                    for (int j = 0; j < 8; ++j) std::memset(block + j * 64 + r * 4, 0, 4);
                    scales[r] = biases[r] = 0;
                    continue;
                }
                // Stored activation p of a block meets column 2p for p < 32, else column 2(p − 32) + 1:
                // the low and high nibbles of byte p mod 32 of the row's block.
                const uint8_t* source = m.packed + size_t(row) * (m.columns / 2) + size_t(b) * 32;
                auto nibble = [&](int p) { return p < 32 ? source[p] & 0xf : source[p - 32] >> 4; };
                for (int j = 0; j < 8; ++j)
                    for (int i = 0; i < 4; ++i)
                        block[j * 64 + r * 4 + i] = uint8_t(nibble(8 * j + i) | nibble(8 * j + 4 + i) << 4);
                scales[r] = m.scales[size_t(row) * groups + b / perGroup];
                biases[r] = m.biases[size_t(row) * groups + b / perGroup];
            }
        }
}

float PanelMatrix::weight(int row, int column) const {
    const int b = column / kActivationBlock, k = column % kActivationBlock, r = row % kPanelRows;
    // Column k of a block is stored activation k / 2 (even k) or 32 + k / 2 (odd k).
    const int p = (k & 1) ? 32 + k / 2 : k / 2, j = p / 8, i = p % 8;
    const uint8_t* block = this->block(row / kPanelRows, b);
    const uint8_t byte = block[j * 64 + r * 4 + i % 4];
    const int q = i < 4 ? byte & 0xf : byte >> 4;
    return halfToFloat(scalesOf(block)[r], bfloat16_) * float(q) + halfToFloat(biasesOf(block)[r], bfloat16_);
}

void PanelMatrix::dequantizeRow(int row, float* out) const {
    for (int c = 0; c < columns_; ++c) out[c] = weight(row, c);
}

double referenceProduct(const QuantizedMatrix& w, int row, const QuantizedActivations& x, int token) {
    const uint8_t* bytes = w.packed + size_t(row) * (w.columns / 2);
    const int8_t* v = x.valuesOf(token);
    double total = 0;
    for (int b = 0; b < w.columns / kActivationBlock; ++b) {
        int64_t dot = 0;
        for (int j = 0; j < 32; ++j) {
            const uint8_t byte = bytes[b * 32 + j];
            dot += int64_t(byte & 0xf) * v[b * 64 + j] + int64_t(byte >> 4) * v[b * 64 + 32 + j];
        }
        const int group = b * kActivationBlock / w.groupSize;
        total += double(w.scale(row, group)) * double(x.scalesOf(token)[b]) * double(dot) +
                 double(w.bias(row, group)) * double(x.sumsOf(token)[b]);
    }
    return total;
}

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

PanelKernel panelKernel(KernelPath path) {
    switch (path) {
        case KernelPath::reference:
            return referencePanels;
        case KernelPath::scalar:
            return scalarPanels;
        case KernelPath::avx2:
            return avx2Panels;
        case KernelPath::avxVnni:
            return avxVnniPanels;
        case KernelPath::avx512Vnni:
            return avx512Panels;
    }
    return scalarPanels;
}

GatedSilu gatedSilu() {
    return supports(KernelPath::avx2) ? avx2GatedSilu : scalarGatedSilu;
}
Softmax softmax() {
    return supports(KernelPath::avx2) ? avx2Softmax : scalarSoftmax;
}
ToHalves toHalves() {
    return supports(KernelPath::avx2) ? avx2ToHalves : scalarToHalves;
}
SumOfSquares sumOfSquares() {
    return supports(KernelPath::avx2) ? avx2SumOfSquares : scalarSumOfSquares;
}
HalfDots halfDots() {
    return supports(KernelPath::avx2) ? avx2HalfDots : scalarHalfDots;
}
HalfWeightedSum halfWeightedSum() {
    return supports(KernelPath::avx2) ? avx2HalfWeightedSum : scalarHalfWeightedSum;
}

}  // namespace kessa

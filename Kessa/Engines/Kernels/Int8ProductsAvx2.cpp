// The eight-bit products on AVX2: pairs of byte products added in 16 bits (vpmaddubsw), then pairs of
// those in 32 (vpmaddwd). vpmaddubsw takes one unsigned operand, and 2 · 255 · 127 would pass 16 bits:
// the rows go in as magnitudes (at most 127) with their signs moved onto the weights (vpsignb), which
// keeps every pair within 2 · 127 · 127 and the sums exact for any weight of eight bits.
#define KESSA_INT8_TARGET __attribute__((target("avx2,fma")))
#include "Kessa/Engines/Kernels/Int8PanelTiles.h"

namespace kessa {
namespace {

struct Avx2Dot {
    static constexpr bool kSigned = true;
    struct Row {
        __m256i values, magnitudes;
    };
    KESSA_INT8_TARGET static Row row(__m256i bytes) {
        const __m256i values = _mm256_xor_si256(bytes, _mm256_set1_epi8(char(0x80)));
        return {values, _mm256_abs_epi8(values)};
    }
    KESSA_INT8_TARGET static __m256i add(__m256i acc, const Row& row, __m256i weights) {
        const __m256i pairs = _mm256_maddubs_epi16(row.magnitudes, _mm256_sign_epi8(weights, row.values));
        return _mm256_add_epi32(acc, _mm256_madd_epi16(pairs, _mm256_set1_epi16(1)));
    }
};

}  // namespace

void detail::int8PanelAvx2(const Int8Weight& w, const Int8Rows& x, int panel, int firstRow, int lastRow,
                           const float* bias, float* y, size_t stride) {
    int8PanelTiles<Avx2Dot>(w, x, panel, firstRow, lastRow, bias, y, stride);
}

}  // namespace kessa

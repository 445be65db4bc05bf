// The eight-bit products on AVX2: pairs of byte products added in 16 bits (vpmaddubsw), then pairs of
// those in 32 (vpmaddwd). vpmaddubsw saturates at 16 bits, so the rows take seven bits (int8Format):
// every pair then stays within 2 · 127 · 127, and the sums are exact with no instructions spent moving
// signs.
#define KESSA_INT8_TARGET __attribute__((target("avx2,fma")))
#include "Kessa/Engines/Kernels/Int8PanelTiles.h"

namespace kessa {
namespace {

struct Avx2Dot {
    // Written out so that the sums stay in their registers: the compiler's own choice spilled one and
    // moved the others at each step.
    KESSA_INT8_TARGET static void add(__m256i& sum0, __m256i& sum1, __m256i row, __m256i weights0,
                                      __m256i weights1) {
        const __m256i ones = _mm256_set1_epi16(1);
        __m256i pairs0, pairs1;
        asm("vpmaddubsw %[w0], %[row], %[p0]\n\t"
            "vpmaddubsw %[w1], %[row], %[p1]\n\t"
            "vpmaddwd %[ones], %[p0], %[p0]\n\t"
            "vpmaddwd %[ones], %[p1], %[p1]\n\t"
            "vpaddd %[p0], %[s0], %[s0]\n\t"
            "vpaddd %[p1], %[s1], %[s1]"
            : [s0] "+x"(sum0), [s1] "+x"(sum1), [p0] "=&x"(pairs0), [p1] "=&x"(pairs1)
            : [row] "x"(row), [w0] "x"(weights0), [w1] "x"(weights1), [ones] "x"(ones));
    }
};

}  // namespace

void detail::int8PanelAvx2(const Int8Weight& w, const Int8Rows& x, int panel, int firstRow, int lastRow,
                           const float* bias, float* y, size_t stride) {
    int8PanelTiles<Avx2Dot>(w, x, panel, firstRow, lastRow, bias, y, stride);
}

}  // namespace kessa

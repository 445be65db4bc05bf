// The eight-bit products on AVX-VNNI: four byte products added into 32 bits in one instruction
// (vpdpbusd, VEX form), exact for any weight of eight bits.
#define KESSA_INT8_TARGET __attribute__((target("avx2,fma,avxvnni")))
#include "Kessa/Engines/Kernels/Int8PanelTiles.h"

namespace kessa {
namespace {

struct AvxVnniDot {
    KESSA_INT8_TARGET static void add(__m256i& sum0, __m256i& sum1, __m256i rows, __m256i weights0,
                                      __m256i weights1) {
        sum0 = _mm256_dpbusd_avx_epi32(sum0, rows, weights0);
        sum1 = _mm256_dpbusd_avx_epi32(sum1, rows, weights1);
    }
};

}  // namespace

void detail::int8PanelAvxVnni(const Int8Weight& w, const Int8Rows& x, int panel, int firstRow, int lastRow,
                              const float* bias, float* y, size_t stride) {
    int8PanelTiles<AvxVnniDot>(w, x, panel, firstRow, lastRow, bias, y, stride);
}

}  // namespace kessa

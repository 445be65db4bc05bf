// The eight-bit products on AVX-VNNI: four byte products added into 32 bits in one instruction
// (vpdpbusd, VEX form), exact for any weight of eight bits.
#define KESSA_INT8_TARGET __attribute__((target("avx2,fma,avxvnni")))
#include "Kessa/Engines/Kernels/Int8PanelTiles.h"

namespace kessa {
namespace {

struct AvxVnniDot {
    static constexpr bool kSigned = false;
    using Row = __m256i;
    KESSA_INT8_TARGET static Row row(__m256i bytes) { return bytes; }
    KESSA_INT8_TARGET static __m256i add(__m256i acc, __m256i rows, __m256i weights) {
        return _mm256_dpbusd_avx_epi32(acc, rows, weights);
    }
};

}  // namespace

void detail::int8PanelAvxVnni(const Int8Weight& w, const Int8Rows& x, int panel, int firstRow, int lastRow,
                              const float* bias, float* y, size_t stride) {
    int8PanelTiles<AvxVnniDot>(w, x, panel, firstRow, lastRow, bias, y, stride);
}

}  // namespace kessa

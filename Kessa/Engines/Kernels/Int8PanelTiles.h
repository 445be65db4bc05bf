// The vector paths' kernel body, included once by each instruction-set file after it defines
// KESSA_INT8_TARGET (its target attribute) and a `Dot`: `Dot::Row Dot::row(bytes)` prepares four
// quantised bytes of a row (value + 128) broadcast to every lane, and `Dot::add(acc, row, weights)` adds
// to each of acc's eight lanes the dot product of the row's four values with the lane's four weights:
// the values themselves when `Dot::kSigned`, else the values + 128.
#pragma once

#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "Kessa/Engines/Kernels/Int8Products.h"

namespace kessa {
namespace {

// Rows kInt8TileRows at a time against one panel: the integer sums of a group in registers, turned into
// floats and scaled into the tile once per group; the bias at the end.
template <class Dot>
KESSA_INT8_TARGET void int8PanelTiles(const Int8Weight& w, const Int8Rows& x, int panel, int firstRow,
                                      int lastRow, const float* bias, float* y, size_t stride) {
    static_assert(kInt8PanelOutputs == 16 && kInt8TileRows == 4);
    const int8_t* weights = w.panel(panel);
    const int32_t* offsets = w.offsets(panel);
    const float* weightScales = w.scales(panel);
    const int groups = w.groups();
    const int first = panel * kInt8PanelOutputs, count = std::min(kInt8PanelOutputs, w.outputs - first);
    alignas(32) float outputBias[kInt8PanelOutputs] = {};
    if (bias) std::copy(bias + first, bias + first + count, outputBias);
    const __m256 bias0 = _mm256_load_ps(outputBias), bias1 = _mm256_load_ps(outputBias + 8);
    for (int r = firstRow; r < lastRow; r += kInt8TileRows) {
        const uint8_t* rows[4] = {x.row(r), x.row(r + 1), x.row(r + 2), x.row(r + 3)};
        const float* rowScales[4] = {x.scalesOf(r), x.scalesOf(r + 1), x.scalesOf(r + 2), x.scalesOf(r + 3)};
        __m256 tile[4][2];
#pragma GCC unroll 4
        for (auto& t : tile) t[0] = t[1] = _mm256_setzero_ps();
        for (int g = 0; g < groups; ++g) {
            __m256i sums[4][2];
#pragma GCC unroll 4
            for (auto& s : sums) s[0] = s[1] = _mm256_setzero_si256();
            const int8_t* step = weights + size_t(g) * kInt8Group * kInt8PanelOutputs;
            const int k0 = g * kInt8Group;
            for (int k = 0; k < kInt8Group; k += 4, step += 4 * kInt8PanelOutputs) {
                const __m256i w0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(step));
                const __m256i w1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(step + 32));
#pragma GCC unroll 4
                for (int i = 0; i < 4; ++i) {
                    int32_t four;
                    std::memcpy(&four, rows[i] + k0 + k, 4);
                    const typename Dot::Row a = Dot::row(_mm256_set1_epi32(four));
                    sums[i][0] = Dot::add(sums[i][0], a, w0);
                    sums[i][1] = Dot::add(sums[i][1], a, w1);
                }
            }
            // Signed sums need no offset taken out.
            const __m256i offset0 =
                Dot::kSigned ? _mm256_setzero_si256()
                             : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(offsets + g * 16));
            const __m256i offset1 =
                Dot::kSigned ? _mm256_setzero_si256()
                             : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(offsets + g * 16 + 8));
            const __m256 scale0 = _mm256_loadu_ps(weightScales + g * 16);
            const __m256 scale1 = _mm256_loadu_ps(weightScales + g * 16 + 8);
#pragma GCC unroll 4
            for (int i = 0; i < 4; ++i) {
                const __m256 s = _mm256_set1_ps(rowScales[i][g]);
                tile[i][0] = _mm256_fmadd_ps(_mm256_cvtepi32_ps(_mm256_sub_epi32(sums[i][0], offset0)),
                                             _mm256_mul_ps(s, scale0), tile[i][0]);
                tile[i][1] = _mm256_fmadd_ps(_mm256_cvtepi32_ps(_mm256_sub_epi32(sums[i][1], offset1)),
                                             _mm256_mul_ps(s, scale1), tile[i][1]);
            }
        }
        for (int i = 0; i < std::min(4, lastRow - r); ++i) {
            float* out = y + size_t(r + i) * stride + first;
            const __m256 v0 = bias ? _mm256_add_ps(tile[i][0], bias0) : tile[i][0];
            const __m256 v1 = bias ? _mm256_add_ps(tile[i][1], bias1) : tile[i][1];
            if (count == kInt8PanelOutputs) {
                _mm256_storeu_ps(out, v0);
                _mm256_storeu_ps(out + 8, v1);
            } else {
                alignas(32) float part[kInt8PanelOutputs];
                _mm256_store_ps(part, v0);
                _mm256_store_ps(part + 8, v1);
                std::copy(part, part + count, out);
            }
        }
    }
}

}  // namespace
}  // namespace kessa

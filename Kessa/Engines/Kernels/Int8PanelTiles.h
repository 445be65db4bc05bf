// The vector paths' kernel body, included once by each instruction-set file after it defines
// KESSA_INT8_TARGET (its target attribute) and a `Dot`: `Dot::add(sum0, sum1, row, weights0, weights1)`
// adds to each of sum0's eight lanes the dot product of four bytes of a row (broadcast to every lane)
// with the lane's four weights in weights0, and the same to sum1 with weights1.
#pragma once

#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "Kessa/Engines/Kernels/Int8Products.h"

namespace kessa {
namespace {

// Rows kInt8TileRows at a time against one panel: the integer sums of a group in registers, less the
// row's zero point times the weights' sums, turned into floats and scaled into the tile once per group;
// the bias at the end.
template <class Dot, int Group>
KESSA_INT8_TARGET void int8PanelTiles(const Int8Weight& w, const Int8Rows& x, int panel, int firstRow,
                                      int lastRow, const float* bias, float* y, size_t stride) {
    static_assert(kInt8PanelOutputs == 16 && kInt8TileRows == 4);
    const int8_t* weights = w.panel(panel);
    const int32_t* weightSums = w.sums(panel);
    const float* weightScales = w.scales(panel);
    const int groups = w.groups();
    const int first = panel * kInt8PanelOutputs, count = std::min(kInt8PanelOutputs, w.outputs - first);
    alignas(32) float outputBias[kInt8PanelOutputs] = {};
    if (bias) std::copy(bias + first, bias + first + count, outputBias);
    const __m256 bias0 = _mm256_load_ps(outputBias), bias1 = _mm256_load_ps(outputBias + 8);
    for (int r = firstRow; r < lastRow; r += kInt8TileRows) {
        const uint8_t* rows[4] = {x.row(r), x.row(r + 1), x.row(r + 2), x.row(r + 3)};
        const float* rowScales[4] = {x.scalesOf(r), x.scalesOf(r + 1), x.scalesOf(r + 2), x.scalesOf(r + 3)};
        const int32_t* rowZeros[4] = {x.zerosOf(r), x.zerosOf(r + 1), x.zerosOf(r + 2), x.zerosOf(r + 3)};
        __m256 tile[4][2];
#pragma GCC unroll 4
        for (auto& t : tile) t[0] = t[1] = _mm256_setzero_ps();
        for (int g = 0; g < groups; ++g) {
            __m256i sums[4][2];
#pragma GCC unroll 4
            for (auto& s : sums) s[0] = s[1] = _mm256_setzero_si256();
            const int8_t* step = weights + size_t(g) * Group * kInt8PanelOutputs;
            const int k0 = g * Group;
            for (int k = 0; k < Group; k += 4, step += 4 * kInt8PanelOutputs) {
                const __m256i w0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(step));
                const __m256i w1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(step + 32));
#pragma GCC unroll 4
                for (int i = 0; i < 4; ++i) {
                    int32_t four;
                    std::memcpy(&four, rows[i] + k0 + k, 4);
                    Dot::add(sums[i][0], sums[i][1], _mm256_set1_epi32(four), w0, w1);
                }
            }
            // The weights' sums fit 16 bits: vpmaddwd with (zero, 0) in each lane multiplies them exactly.
            const __m256i weightSum0 =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weightSums + g * 16));
            const __m256i weightSum1 =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weightSums + g * 16 + 8));
            const __m256 scale0 = _mm256_loadu_ps(weightScales + g * 16);
            const __m256 scale1 = _mm256_loadu_ps(weightScales + g * 16 + 8);
#pragma GCC unroll 4
            for (int i = 0; i < 4; ++i) {
                const __m256 s = _mm256_set1_ps(rowScales[i][g]);
                const __m256i zero = _mm256_set1_epi32(rowZeros[i][g]);
                const __m256i exact0 = _mm256_sub_epi32(sums[i][0], _mm256_madd_epi16(zero, weightSum0));
                const __m256i exact1 = _mm256_sub_epi32(sums[i][1], _mm256_madd_epi16(zero, weightSum1));
                tile[i][0] =
                    _mm256_fmadd_ps(_mm256_cvtepi32_ps(exact0), _mm256_mul_ps(s, scale0), tile[i][0]);
                tile[i][1] =
                    _mm256_fmadd_ps(_mm256_cvtepi32_ps(exact1), _mm256_mul_ps(s, scale1), tile[i][1]);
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

// The tiles for the weight's group.
template <class Dot>
KESSA_INT8_TARGET void int8PanelTiles(const Int8Weight& w, const Int8Rows& x, int panel, int firstRow,
                                      int lastRow, const float* bias, float* y, size_t stride) {
    if (w.group() == 32)
        int8PanelTiles<Dot, 32>(w, x, panel, firstRow, lastRow, bias, y, stride);
    else
        int8PanelTiles<Dot, 64>(w, x, panel, firstRow, lastRow, bias, y, stride);
}

}  // namespace
}  // namespace kessa

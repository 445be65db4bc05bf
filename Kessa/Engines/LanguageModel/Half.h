// Conversions between 32-bit floats and the two 16-bit float formats that model files use.
#pragma once

#include <cstdint>
#include <cstring>

namespace kessa {

inline float floatFromBits(uint32_t bits) {
    float result;
    std::memcpy(&result, &bits, 4);
    return result;
}

inline float bfloat16ToFloat(uint16_t value) {
    return floatFromBits(uint32_t{value} << 16);
}

inline uint16_t floatToBfloat16(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    if ((bits & 0x7fffffffu) > 0x7f800000u) return 0x7fc0;  // NaN stays NaN
    bits += 0x7fffu + ((bits >> 16) & 1u);                  // round to nearest even
    return static_cast<uint16_t>(bits >> 16);
}

inline float float16ToFloat(uint16_t value) {
    const uint32_t sign = uint32_t{value & 0x8000u} << 16;
    uint32_t exponent = (value >> 10) & 0x1f;
    uint32_t mantissa = value & 0x3ffu;
    uint32_t bits;
    if (exponent == 0x1f) {
        bits = sign | 0x7f800000u | (mantissa << 13);
    } else if (exponent != 0) {
        bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
    } else if (mantissa == 0) {
        bits = sign;
    } else {  // subnormal: normalise
        exponent = 113;
        while ((mantissa & 0x400u) == 0) {
            mantissa <<= 1;
            --exponent;
        }
        bits = sign | (exponent << 23) | ((mantissa & 0x3ffu) << 13);
    }
    return floatFromBits(bits);
}

inline uint16_t floatToFloat16(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    const uint32_t sign = (bits >> 16) & 0x8000u;
    const uint32_t absolute = bits & 0x7fffffffu;
    if (absolute >= 0x7f800000u)
        return static_cast<uint16_t>(sign | 0x7c00u | (absolute > 0x7f800000u ? 0x200u : 0));
    if (absolute >= 0x477ff000u) return static_cast<uint16_t>(sign | 0x7c00u);  // overflows to infinity
    if (absolute < 0x38800000u) {                                               // subnormal or zero
        if (absolute < 0x33000000u) return static_cast<uint16_t>(sign);
        const uint32_t exponent = absolute >> 23;
        uint32_t mantissa = (absolute & 0x7fffffu) | 0x800000u;
        const uint32_t shift = 126 - exponent;
        uint32_t half = mantissa >> shift;
        const uint32_t rest = mantissa & ((1u << shift) - 1);
        const uint32_t midpoint = 1u << (shift - 1);
        if (rest > midpoint || (rest == midpoint && (half & 1u))) ++half;
        return static_cast<uint16_t>(sign | half);
    }
    uint32_t half = ((absolute - 0x38000000u) >> 13);
    const uint32_t rest = absolute & 0x1fffu;
    if (rest > 0x1000u || (rest == 0x1000u && (half & 1u))) ++half;
    return static_cast<uint16_t>(sign | half);
}

}  // namespace kessa

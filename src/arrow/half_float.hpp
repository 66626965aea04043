// Exact widening of an IEEE 754 binary16 value (Arrow format "e") to double.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace quarn {

// Every binary16 value is representable in binary64, so the result is exact:
// signed zeros, subnormals, infinities and NaNs (payload kept) included.
[[nodiscard]] inline double half_to_double(uint16_t half) noexcept {
    const uint64_t sign = static_cast<uint64_t>(half >> 15) << 63;
    const uint32_t exponent = (half >> 10) & 0x1Fu;
    const uint64_t fraction = half & 0x3FFu;
    uint64_t bits;
    if (exponent == 0) {
        // Zero or subnormal: fraction * 2^-24, exact in a double.
        const double magnitude = std::ldexp(static_cast<double>(fraction), -24);
        return sign ? -magnitude : magnitude;
    }
    if (exponent == 0x1F) {
        // Infinity (fraction 0) or NaN; the fraction moves to the top of the double's.
        bits = sign | (uint64_t{0x7FF} << 52) | (fraction << 42);
    } else {
        // Normal: rebias the exponent from 15 to 1023.
        bits = sign | (static_cast<uint64_t>(exponent - 15 + 1023) << 52) | (fraction << 42);
    }
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace quarn

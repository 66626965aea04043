#include "stats/cardinality_sketch.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace quarn {

namespace {

constexpr double kRegisterCount = 16384.0;
constexpr double kAlphaMSquared = 193609743.86875492;   // 0.7213 / (1 + 1.079 / m) * m^2
constexpr double kSmallRangeLimit = 40960.0;            // 2.5 m
constexpr double kTwoPow32 = 4294967296.0;
constexpr double kLargeRangeLimit = 143165576.53333333; // 2^32 / 30

// 2^-r for every register value r, exact (halving a power of two is): the
// estimate reads it instead of calling ldexp for each of 16384 registers.
constexpr std::array<double, 256> kInversePowers = [] {
    std::array<double, 256> powers{};
    double p = 1.0;
    for (double& x : powers) {
        x = p;
        p *= 0.5;
    }
    return powers;
}();

}  // namespace

void CardinalitySketch::merge(const CardinalitySketch& other) noexcept {
    // PERF NOTE: a flat byte-wise maximum; compilers vectorise this loop.
    for (size_t j = 0; j < kSketchRegisters; ++j) {
        registers[j] = std::max(registers[j], other.registers[j]);
    }
}

int64_t CardinalitySketch::estimate() const noexcept {
    double z = 0.0;
    int64_t zeros = 0;
    for (size_t j = 0; j < kSketchRegisters; ++j) {  // summed in index order: reproducible rounding
        z += kInversePowers[registers[j]];
        if (registers[j] == 0) ++zeros;
    }
    double e = kAlphaMSquared / z;
    if (e <= kSmallRangeLimit) {
        if (zeros > 0) e = kRegisterCount * std::log(kRegisterCount / static_cast<double>(zeros));
    } else if (e > kLargeRangeLimit && e < kTwoPow32) {
        e = -kTwoPow32 * std::log(1.0 - e / kTwoPow32);
    }
    // At 2^32 and beyond the correction's logarithm is undefined: the raw
    // estimate stands, saturated to the result type.
    const double rounded = e + 0.5;
    if (!(rounded < 9223372036854775807.0)) return INT64_MAX;
    return static_cast<int64_t>(rounded);
}

}  // namespace quarn

#include "stats/cardinality_sketch.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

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
    // PERF NOTE: a byte-wise maximum, 16 registers at a time in the
    // compiler's generic vectors (plain SSE2 or NEON): the compiler does not
    // vectorise the scalar loop at -O2, and merges take this for every column.
    using Bytes16 = uint8_t __attribute__((vector_size(16)));
    static_assert(kSketchRegisters % sizeof(Bytes16) == 0);
    for (size_t j = 0; j < kSketchRegisters; j += sizeof(Bytes16)) {
        Bytes16 a;
        Bytes16 b;
        std::memcpy(&a, registers.data() + j, sizeof a);
        std::memcpy(&b, other.registers.data() + j, sizeof b);
        const Bytes16 larger = a > b ? a : b;
        std::memcpy(registers.data() + j, &larger, sizeof larger);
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

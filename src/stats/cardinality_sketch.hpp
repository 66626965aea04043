// HyperLogLog sketch of one column (Flajolet, Fusy, Gandouet, Meunier 2007):
// 2^14 one-byte registers, the original estimator with its small- and
// large-range corrections.
//
// A CardinalitySketch is exactly 16384 bytes with no other state; each
// column's distinct values (DistinctValues) keep one. Callers hand every
// numeric value over as a double (integers by nearest conversion, booleans as
// 1.0 / 0.0), so 5 and 5.0 are one value, as are +0.0 and -0.0; texts with
// exactly their bytes.
//
// add_number, add_bytes and merge allocate nothing and do not throw.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "stats/value_hash.hpp"

namespace quarn {

constexpr size_t kSketchRegisters = 16384;   // 2^14
constexpr int kSketchIndexBits = 14;

struct CardinalitySketch {
    // Register j: largest rank (1..51) seen for hashes whose top 14 bits are j; 0 = never hit.
    std::array<uint8_t, kSketchRegisters> registers{};

    // Records one numeric value (NaN and infinities included: they hash like any value).
    void add_number(double x) noexcept { add_hash(hash_number(x)); }

    // Records one text value given as raw bytes.
    void add_bytes(const char* data, size_t length) noexcept { add_hash(hash_bytes(data, length)); }

    // Register update for a 64-bit hash: index = top 14 bits, rank = leading
    // zeros of the remaining 50 bits (padded with ones) + 1.
    void add_hash(uint64_t h) noexcept {
        const size_t index = static_cast<size_t>(h >> (64 - kSketchIndexBits));
        const uint64_t w = (h << kSketchIndexBits) | ((uint64_t{1} << kSketchIndexBits) - 1);
        const auto rank = static_cast<uint8_t>(__builtin_clzll(w) + 1);
        if (rank > registers[index]) registers[index] = rank;
    }

    // Register-wise maximum of this sketch and other, into this sketch.
    // Commutative, associative and idempotent.
    void merge(const CardinalitySketch& other) noexcept;

    // Approximate number of distinct values, rounded half up. An empty sketch
    // gives 0. A raw estimate of 2^32 or more (beyond the large-range
    // correction) is returned uncorrected, saturated at INT64_MAX.
    [[nodiscard]] int64_t estimate() const noexcept;
};

static_assert(sizeof(CardinalitySketch) == kSketchRegisters,
              "a sketch is its registers and nothing else");

}  // namespace quarn

// The reservoir sample of a column's numbers, which the histogram bins.
//
// Contract: at most SAMPLE_SIZE values. The first SAMPLE_SIZE numbers are kept
// in arrival order; each later number n (counting from 1) replaces slot r mod
// 512 when r mod n < 512, with r the upper 32 bits of the next state of
// PCG32's linear congruential step (no output permutation) from a fixed seed,
// so a profile of the same rows split the same way is reproducible. merge
// draws from this side's generator. Only the first SAMPLE_SIZE values
// allocate (once); nothing throws but an allocation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "results/records.hpp"
#include "stats/column_block.hpp"

namespace quarn {

constexpr size_t SAMPLE_SIZE = 512;                          // reservoir capacity
constexpr uint64_t SAMPLE_RNG_SEED = 0x853c49e6748fea9bULL;  // the generator's initial state

// One step of PCG32's 64-bit linear congruential generator (no output permutation).
[[nodiscard]] constexpr uint64_t pcg32_step(uint64_t state) noexcept {
    return state * 6364136223846793005ULL + 1442695040888963407ULL;
}

struct Sample {
    std::vector<double> values;        // at most SAMPLE_SIZE numbers
    uint64_t rng = SAMPLE_RNG_SEED;    // state of the generator
    int64_t seen = 0;                  // numbers offered by update (n of the replacement draw)

    void update(const ColumnBlock& block);
    // Offers `count` numbers given in place, in row order.
    void update(const double* x, size_t count);

    // Folds the sample of the rows that follow: weight and later_weight are
    // the numbers each side's sample stands for. Appends while both fit;
    // otherwise shuffles both sides (Fisher-Yates from the end) and fills the
    // 512 slots by 512 draws with p = weight / (weight + later_weight).
    void merge(const Sample& later, int64_t weight, int64_t later_weight);

    // The values are no longer the column's (they became mismatches); the
    // generator keeps its state.
    void drop_values() noexcept;

    // 16 equal-width bins over [lo, hi] counting the sample values; when
    // lo == hi and values > 0, bin 0 holds all `values` numbers.
    [[nodiscard]] std::array<int64_t, kHistogramBins> histogram(double lo, double hi, int64_t count) const noexcept;
};

}  // namespace quarn

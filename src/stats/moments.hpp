// Central moments up to the fourth of a column's numbers.
//
// Contract: update takes a block's numbers (block_values.hpp) in a tight
// loop — two passes over the block: its mean, then its central sums — and
// folds the block into the state with the pairwise formulas, so no division
// runs per value. merge folds the state of the rows that follow the same way.
// Moments of any split of a sequence merge to those of one pass up to
// rounding. Nothing here allocates or throws.
#pragma once

#include <cstddef>
#include <cstdint>

#include "stats/column_block.hpp"

namespace quarn {

// The published moments (zeros where they are undefined).
struct MomentFigures {
    double mean = 0.0;
    double variance = 0.0;   // sample variance, m2 / (n - 1)
    double stddev = 0.0;     // sqrt(variance)
    double skewness = 0.0;   // adjusted Fisher-Pearson coefficient
    double kurtosis = 0.0;   // sample excess kurtosis
};

struct Moments {
    int64_t n = 0;       // numbers seen
    double mean = 0.0;   // M1
    double m2 = 0.0;     // sum of (x - mean)^2
    double m3 = 0.0;     // sum of (x - mean)^3
    double m4 = 0.0;     // sum of (x - mean)^4

    void update(const ColumnBlock& block) noexcept;

    // Folds `count` numbers given in place.
    void update(const double* values, size_t count) noexcept;

    // Folds the moments of the rows that follow.
    void merge(const Moments& later) noexcept;

    // mean; variance and stddev from n = 2; skewness from n = 3 and kurtosis
    // from n = 4, both only when stddev > 1e-10.
    [[nodiscard]] MomentFigures finalize() const noexcept;
};

}  // namespace quarn

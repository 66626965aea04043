// Running co-moments of one unordered pair of columns (a < b), for the Pearson
// correlation over the rows where both columns hold a number.
//
// Contract:
// - A pair list for n columns holds n(n-1)/2 records in pair_index order:
//   (0,1), (0,2) ... (0,n-1), (1,2) ... (n-2,n-1). make_pair_list builds one.
// - update runs once per row and pair: no allocation, no lock, no throw. The
//   caller feeds a pair only in rows where both columns hold a number.
// - Records of parts of the rows are merged by the pair state (pair_state.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quarn {

struct PairAccumulator {
    uint32_t col_a = 0;       // column index a (a < b)
    uint32_t col_b = 0;       // column index b
    int64_t count = 0;        // rows that fed the pair (n)
    double mean_a = 0.0;      // running mean of a's values
    double mean_b = 0.0;      // running mean of b's values
    double m2_a = 0.0;        // sum of (x - mean_a)^2
    double m2_b = 0.0;        // sum of (y - mean_b)^2
    double co_moment = 0.0;   // sum of (x - mean_a)(y - mean_b)

    // One row, x from column a and y from column b (Welford's method).
    void update(double x, double y) noexcept {
        ++count;
        const double n = static_cast<double>(count);
        const double dx = x - mean_a;
        mean_a += dx / n;
        const double dy_old = y - mean_b;
        mean_b += dy_old / n;
        co_moment += (y - mean_b) * dx;
        m2_a += (x - mean_a) * dx;
        m2_b += (y - mean_b) * dy_old;
    }
};

// Position of the pair {i, j} (i != j, both < n) in a pair list of n columns,
// computed in unsigned 64-bit arithmetic.
[[nodiscard]] constexpr uint64_t pair_index(uint64_t i, uint64_t j, uint64_t n) noexcept {
    const uint64_t a = i < j ? i : j;
    const uint64_t b = i < j ? j : i;
    return a * (2 * n - a - 1) / 2 + (b - a - 1);  // a(2n - a - 1) is always even
}

// Number of records in the pair list of n columns: n(n-1)/2.
[[nodiscard]] constexpr uint64_t pair_count(uint64_t n) noexcept { return n < 2 ? 0 : n * (n - 1) / 2; }

// A fresh pair list for n columns: zeroed records numbered with their column
// indexes in pair_index order.
[[nodiscard]] std::vector<PairAccumulator> make_pair_list(uint32_t n_columns);

// Pearson coefficient of a record: co_moment / sqrt(m2_a * m2_b); 0.0 when
// either column is constant over the rows (m2 <= 0) or the root is below 1e-10.
[[nodiscard]] double correlation_coefficient(const PairAccumulator& pair) noexcept;

// Strength class of a coefficient by |r|: >= 0.9 "very_strong", >= 0.7
// "strong", >= 0.5 "moderate", else "weak".
[[nodiscard]] const char* strength_class(double r) noexcept;

}  // namespace quarn

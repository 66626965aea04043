/*
 * Builds numbered pair lists and reads finished records as a coefficient and a strength word.
 */
#include "correlation/pair_accumulator.hpp"

#include <cmath>

namespace quarn {

std::vector<PairAccumulator> make_pair_list(uint32_t n_columns) {
    std::vector<PairAccumulator> pairs(pair_count(n_columns));
    size_t z = 0;
    for (uint32_t i = 0; i < n_columns; ++i) {
        for (uint32_t j = i + 1; j < n_columns; ++j, ++z) {  // z == pair_index(i, j, n_columns)
            pairs[z].col_a = i;
            pairs[z].col_b = j;
        }
    }
    return pairs;
}

double correlation_coefficient(const PairAccumulator& pair) noexcept {
    // Without this a constant column would divide 0 by 0; NaN moments pass both guards and give a
    // NaN result.
    if (pair.m2_a <= 0.0 || pair.m2_b <= 0.0) return 0.0;
    const double s = std::sqrt(pair.m2_a * pair.m2_b);
    if (s < 1e-10) return 0.0;
    // Not clamped: rounding can leave |r| slightly above 1.
    return pair.co_moment / s;
}

const char* strength_class(double r) noexcept {
    const double magnitude = std::fabs(r);
    if (magnitude >= 0.9) return "very_strong";
    if (magnitude >= 0.7) return "strong";
    if (magnitude >= 0.5) return "moderate";
    return "weak";
}

}  // namespace quarn

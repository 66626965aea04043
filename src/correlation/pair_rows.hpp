// The pair statistics of one chunk while its rows are read, kept as one array
// per statistic so that a row updates many pairs with wide instructions.
//
// Contract: update_row does, for every pair (a, b) whose columns are both
// present in the row, exactly the arithmetic of PairAccumulator::update, in
// the same order and rounding, whichever instruction set runs it; export_to
// gives the same records a list of PairAccumulator fed row by row would hold.
// update_row allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "correlation/pair_accumulator.hpp"

namespace quarn {

struct PairColumns {
    size_t n_columns = 0;
    // One entry per pair, in pair_index order.
    std::vector<double> count;      // rows that fed the pair, as a double (exact below 2^53)
    std::vector<double> mean_a;
    std::vector<double> mean_b;
    std::vector<double> m2_a;
    std::vector<double> m2_b;
    std::vector<double> co_moment;

    explicit PairColumns(size_t n);

    // One row: values[i] is column i's number where present[i] is not 0.
    void update_row(const double* values, const uint8_t* present) noexcept;

    // Writes the statistics into `pairs` (a list made by make_pair_list).
    void export_to(std::vector<PairAccumulator>& pairs) const;
};

}  // namespace quarn

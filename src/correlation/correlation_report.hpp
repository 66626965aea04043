// Which pairs of numeric columns a profile reports, and when the whole step
// is skipped (the width rule of the delimited-text path).
//
// Sequence on the delimited-text path: pre_skip_pairs before the chunk phase
// (decides skip_pairs from the type hints); after assembly of the columns,
// correlation_step fills the profile's correlations and correlation_skipped.
// The Arrow path calls report_correlations directly (no width rule).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "correlation/pair_accumulator.hpp"
#include "results/records.hpp"

namespace quarn {

// Numeric columns (int, float, bool) correlated without correlate=True.
constexpr size_t CORRELATION_COLUMN_LIMIT = 50;

// Columns beyond which no pair records are kept at all, whatever the types:
// the records grow with the square of the column count (a header of 16384
// text columns would need 7.5 GB per chunk).
constexpr size_t PAIR_LIST_COLUMN_LIMIT = 1000;

// Before the chunk phase: true (skip_pairs) when correlate is false and more
// than CORRELATION_COLUMN_LIMIT type hints are int, float or bool. Writes the
// "pre-skipping" information line to standard error when QUARN_VERBOSE is set.
[[nodiscard]] bool pre_skip_pairs(const std::vector<int32_t>& type_hints, bool correlate);

// The reported pairs: for columns i < j both "int" or "float", the record at
// pair_index(i, j, columns.size()) when its count >= 2 and its coefficient is
// a number with |r| >= 0.5; ordered by |r|, largest first. Reports nothing when
// pairs is empty or does not hold columns.size() * (columns.size() - 1) / 2 records.
[[nodiscard]] std::vector<CorrelationResult> report_correlations(
    const std::vector<PairAccumulator>& pairs, const std::vector<ColumnProfile>& columns);

// The delimited-text correlation step, run after profile.columns and
// profile.num_numeric are set: reports the pairs when correlate is true, or
// when num_numeric <= CORRELATION_COLUMN_LIMIT and skip_pairs is false;
// otherwise sets correlation_skipped and, when num_numeric exceeds the limit,
// always writes the "exceeds threshold" line to standard error.
void correlation_step(DatasetProfile& profile, const std::vector<PairAccumulator>& pairs,
                      bool correlate, bool skip_pairs);

}  // namespace quarn

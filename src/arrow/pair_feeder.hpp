// Feeding the pair statistics from one accepted batch: every two columns of
// formats "i", "l", "f" or "g" that hold values in this batch update their
// PairAccumulator over the rows where both are valid.
#pragma once

#include <cstdint>
#include <vector>

#include "arrow/arrow_format.hpp"
#include "correlation/pair_accumulator.hpp"

namespace quarn {

// One column taking part in the pairs of a batch.
struct PairColumn {
    uint32_t index;            // column index in the batch
    ValueReader reader;        // kInt32, kInt64, kFloat32 or kFloat64
    const uint8_t* validity;   // null: every element valid
    const uint8_t* values;     // never null
    int64_t offset;            // element of row 0
};

// Updates pairs[pair_index(a, b, column_count)] for every a < b of `columns`
// (ascending by index) with the rows 0..n-1 where both elements are valid.
// NaN and infinities are handed over as they are. Allocates nothing.
void feed_pairs(const std::vector<PairColumn>& columns, int64_t n, uint64_t column_count,
                std::vector<PairAccumulator>& pairs) noexcept;

}  // namespace quarn

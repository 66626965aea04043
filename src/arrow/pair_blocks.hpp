// Feeding the pair statistics from one accepted batch: the columns of formats
// "i", "l", "f" or "g" that hold values in the batch, read as doubles a block
// of rows at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "arrow/arrow_format.hpp"
#include "correlation/pair_state.hpp"

namespace quarn {

// One column taking part in the pairs of a batch.
struct PairColumn {
    uint32_t index;            // column index in the batch
    ValueReader reader;        // kInt32, kInt64, kFloat32 or kFloat64
    const uint8_t* validity;   // null: every element valid
    const uint8_t* values;     // never null
    int64_t offset;            // element of row 0
};

// Adds the rows 0..n-1 of `columns` (ascending by index) to `pairs`, in
// blocks of PAIR_BLOCK_ROWS rows: a row holds a number where its element is
// valid (NaN and infinities are then left out by the pair state). Allocates
// the block buffers once per call.
void feed_pair_blocks(const std::vector<PairColumn>& columns, int64_t n, PairState& pairs);

}  // namespace quarn

// Feeding the pair statistics from the column blocks of a batch: every column
// of format "i", "l", "f" or "g" whose values the batch reads hands the pair
// state its block's numbers, and where it holds one, a block of rows at a
// time, as the column statistics see them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "correlation/pair_state.hpp"
#include "stats/column_block.hpp"

namespace quarn {

// The pair columns' buffers of one block of rows; allocated once per
// profiler and reused for every block.
struct PairBlocks {
    std::vector<uint8_t> paired;           // per table column: 1 when its format feeds the pairs
    std::vector<PairBlockColumn> columns;  // the block's pair columns so far, ascending by index
    std::vector<double> values;            // BLOCK_ROWS numbers per pair column
    std::vector<uint8_t> present;          // BLOCK_ROWS flags per pair column
};

// The buffers for a table whose columns have `formats`; none when `keep` is
// false (pairs are not kept). The only allocation.
[[nodiscard]] PairBlocks make_pair_blocks(const std::vector<std::string>& formats, bool keep);

// Adds the block of table column `index` (a column `paired` marks, whose
// values are read in this batch: the integer or double form) as the next pair
// column of the current block. Its numbers are copied: the block's own are
// overwritten by the next column's.
void add_pair_column(PairBlocks& blocks, uint32_t index, const ColumnBlock& block) noexcept;

// Feeds the current block of `rows` rows to `pairs` (when it has two pair
// columns or more) and starts the next block. A row holds a number where its
// cell is a value; NaN and infinities are then left out by the pair state.
void feed_pair_block(PairBlocks& blocks, size_t rows, PairState& pairs);

}  // namespace quarn

/*
 * Collects the numeric columns of one block of rows into fixed slots, so that the pair state sees
 * them together. make_pair_blocks sizes the storage, add_pair_column fills the next slot, and
 * feed_pair_block hands over the filled slots and frees them, so it has to run before the next
 * block's first column is added.
 */
#include "arrow/pair_blocks.hpp"

#include <cstring>

#include "arrow/arrow_format.hpp"
#include "arrow/column_decoder.hpp"

namespace quarn {

PairBlocks make_pair_blocks(const std::vector<std::string>& formats, bool keep) {
    PairBlocks blocks;
    blocks.paired.assign(formats.size(), 0);
    if (!keep) return blocks;
    size_t count = 0;
    for (size_t i = 0; i < formats.size(); ++i) {
        blocks.paired[i] = is_pair_format(formats[i]) ? 1 : 0;
        count += blocks.paired[i];
    }
    // With room for every paired column, and clear() keeping it, push_back in the noexcept
    // add_pair_column does not allocate.
    blocks.columns.reserve(count);
    blocks.values.resize(count * BLOCK_ROWS);
    blocks.present.resize(count * BLOCK_ROWS);
    return blocks;
}

void add_pair_column(PairBlocks& blocks, uint32_t index, const ColumnBlock& block) noexcept {
    const size_t slot = blocks.columns.size();
    // Slot 2 starts at 2 * 4096 = 8192; a column not counted in `paired` could run past the end.
    double* values = &blocks.values[slot * BLOCK_ROWS];
    std::memcpy(values, block.numbers, block.rows * sizeof(double));
    uint8_t* present = nullptr;
    if (block.kinds != nullptr) {
        present = &blocks.present[slot * BLOCK_ROWS];
        for (size_t r = 0; r < block.rows; ++r) present[r] = cell_kind(block, r) == CellKind::kValue ? 1 : 0;
    }
    blocks.columns.push_back(PairBlockColumn{index, values, present});
}

void feed_pair_block(PairBlocks& blocks, size_t rows, PairState& pairs) {
    if (blocks.columns.size() >= 2) pairs.update(blocks.columns.data(), blocks.columns.size(), rows);
    blocks.columns.clear();
}

}  // namespace quarn

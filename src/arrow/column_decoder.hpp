// Reading the values of one Arrow column of an accepted batch into column
// blocks, the shape in which the column statistics take them.
//
// Contract: `view` is the column as the batch's rows see it (struct_rows),
// checked at the entry (batch_checks), at least `offset + n` elements long in
// every buffer its format requires; row r is element view.array.offset + r.
// Elements that are null by the validity bitmap, and every element when the
// values are not readable (values_readable), are null cells. A block holds at
// most BLOCK_ROWS rows, read under the column's type; a value is taken in
// place from the Arrow buffer where its layout already is the block's, else
// converted into the scratch. Nothing is allocated here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "arrow/struct_rows.hpp"
#include "common/null_words.hpp"
#include "stats/column_block.hpp"

namespace quarn {

// Rows per block. PERF NOTE: a few thousand rows keep the block's arrays
// (about 200 KiB at most) in cache between being filled and being read, and
// make the once-per-block dispatch negligible.
constexpr size_t BLOCK_ROWS = 4096;

// The arrays a block of BLOCK_ROWS rows is converted into; allocated once
// per profiler and reused for every column and batch.
struct BlockScratch {
    std::vector<uint8_t> kinds;             // CellKind per row
    std::vector<int64_t> ints;              // integer values
    std::vector<uint64_t> big_values;       // integers above INT64_MAX
    std::vector<double> numbers;            // values as doubles
    std::vector<std::string_view> texts;    // texts, and the bytes of binary values
    std::vector<int64_t> lengths;           // lengths of lists and binary values

    // Sizes every array to BLOCK_ROWS, once.
    void allocate();
};

// The block of rows first_row .. first_row + rows - 1 (rows <= BLOCK_ROWS)
// of `view`, whose batch has n rows, read as column type `type` (the
// column's type code). A view whose values are not readable gives a block of
// nulls without reading a buffer (the caller gives the unsupported-format
// warning). A text that is one of `null_words` is a null. The format is
// dispatched once per call. The block points into `scratch` (allocated) and
// into the batch's buffers: it is read before the next call with `scratch`.
[[nodiscard]] ColumnBlock read_block(const ColumnView& view, int64_t n, int64_t first_row, size_t rows,
                                     int32_t type, const NullWords& null_words, BlockScratch& scratch);

}  // namespace quarn

// Decoding the values of one Arrow column of an accepted batch into column
// blocks, fed to the column's statistics through update_column.
//
// Contract: `view` is the column as the batch's rows see it (struct_rows),
// checked at the entry (batch_checks), at least `offset + n` elements long in
// every buffer its format requires; row r is element view.array.offset + r.
// Elements that are null by the validity bitmap, and every element when the
// values are not readable (values_readable), are null cells. The rows go in
// slices of at most BLOCK_ROWS, each one block read under the column's type;
// a value is taken in place from the Arrow buffer where its layout already is
// the block's, else converted into `scratch`. Nothing is allocated here (the
// statistics' own sets aside).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "arrow/struct_rows.hpp"
#include "common/null_words.hpp"
#include "stats/cardinality_sketch.hpp"
#include "stats/column_accumulator.hpp"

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

// Reads the n rows of `view` as column type `type` (the column's type code)
// into the column's accumulator and sketch; a view whose values are not
// readable gives n nulls without reading a buffer (the caller gives the
// unsupported-format warning). A text that is one of
// `null_words` is a null. `scratch` must be allocated.
void decode_column(const ColumnView& view, int64_t n, int32_t type, ColumnAccumulator& acc,
                   CardinalitySketch& sketch, const NullWords& null_words, BlockScratch& scratch);

}  // namespace quarn

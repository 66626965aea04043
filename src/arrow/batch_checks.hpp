// Checks of an Arrow batch before anything in it is read, as a careful
// consumer of the C Data Interface makes them. A producer's structures are
// otherwise taken on trust, and a wrong count or pointer is a crash or
// garbage published as values.
//
// Checked: children and dictionary pointers present, as many as counted;
// a column's child counts equal between schema and array, at every level;
// lengths, offsets and buffer counts non-negative; nesting at most 64 levels;
// every column at least as long as the batch's offset + length; where the
// values of the rows read lie (offsets, views, sizes), for every format whose
// values are found through them.
//
// Not checkable through raw addresses: that a buffer really is as long as the
// lengths and offsets claim, and that a pointer points at readable memory. A
// producer that lies about those is not caught.
//
// Every failure is a std::runtime_error "[quarn] Malformed Arrow batch: ...".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "arrow/c_data_interface.hpp"
#include "arrow/struct_rows.hpp"

namespace quarn {

// Pointers, counts and nesting of the whole batch; runs before the column
// layout is read from it. The top-level child counts of schema and array may
// still differ here (the layout check reports that).
void check_batch_structure(const ArrowSchema& schema, const ArrowArray& array);

// Every column at least as long as the batch's offset + length; the
// elements of a fixed-size format addressable in bits, and a fixed-size
// list's child holding the items of them all. Run after the layout check, so
// both have `columns` children.
void check_column_lengths(const ArrowSchema& schema, const ArrowArray& array, size_t columns);

// Where the values of the rows each view reads lie: offsets (texts, binary,
// lists) with the first non-negative and none smaller than the one before;
// list-view offsets and sizes non-negative and within the items; string and
// binary views of non-negative length and within the data buffer they name.
// Only views whose values are read.
void check_value_positions(const ArrowSchema& schema, const std::vector<ColumnView>& views, int64_t n);

}  // namespace quarn

// Decoding the values of one Arrow column of an accepted batch into the
// column's accumulator and sketch.
//
// Contract: `child` is the column's child array, at least `offset + n`
// elements long in every buffer its format requires; row r is element
// child.offset + r. Elements that are null by the validity bitmap, and every
// element when the value buffer (text: the offsets) is absent, become
// add_null. Values are read in place; nothing is allocated here (the
// accumulator's own sets aside).
#pragma once

#include <cstdint>

#include "arrow/arrow_format.hpp"
#include "arrow/c_data_interface.hpp"
#include "common/null_words.hpp"
#include "stats/cardinality_sketch.hpp"
#include "stats/column_accumulator.hpp"

namespace quarn {

// Reads the n rows of `child` with `reader`; kAllNull records n nulls
// without reading (the caller gives the unsupported-format warning). A text
// that is one of `null_words` is recorded as a null.
void decode_column(const ArrowArray& child, int64_t n, ValueReader reader, ColumnAccumulator& acc,
                   CardinalitySketch& sketch, const NullWords& null_words);

}  // namespace quarn

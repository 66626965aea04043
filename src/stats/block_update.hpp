// Feeding a column block to a column's statistics: the one call both
// front-ends make.
#pragma once

#include "stats/cardinality_sketch.hpp"
#include "stats/column_accumulator.hpp"
#include "stats/column_block.hpp"

namespace quarn {

// Adds the block's cells, in row order, to the column's accumulator and
// sketch: the wrong-width cells, nulls, mismatches and values. A block with
// any value or mismatch sets the accumulator's type to the block's. The
// sketch sees every value, NaN and infinities included. The value form is
// dispatched once per block.
void update_column(ColumnAccumulator& acc, CardinalitySketch& sketch, const ColumnBlock& block);

}  // namespace quarn

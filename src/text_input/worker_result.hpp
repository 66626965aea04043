// What one chunk task of a build produces.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "correlation/pair_state.hpp"
#include "stats/cardinality_sketch.hpp"
#include "stats/column_accumulator.hpp"

namespace quarn {

struct WorkerResult {
    std::vector<ColumnAccumulator> accumulators;  // one per column
    std::vector<CardinalitySketch> sketches;      // one per column, contiguous registers
    PairState pairs;                              // of no columns when pairs are skipped
    int64_t rows = 0;                             // data records counted
    bool ok = false;                              // the chunk finished its work
    std::string error;                            // the chunk's own failure text, if any
};

}  // namespace quarn

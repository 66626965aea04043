// How the cells of one column turned out: values, nulls, mismatches and the
// cells of records of the wrong width.
//
// Contract: total == nulls + mismatches + values + wrong_width at all times;
// update and merge are exact (integer sums), so counts of any split of the
// rows merge to the counts of one pass. Nothing here allocates or throws.
#pragma once

#include <cstdint>

#include "stats/column_block.hpp"

namespace quarn {

// The published counts and their percentages.
struct CountFigures {
    int64_t total = 0;            // every cell
    int64_t nulls = 0;            // null cells (also NaN and infinities)
    int64_t mismatches = 0;       // cells that did not parse as the column type
    int64_t values = 0;           // accepted values
    int64_t wrong_width = 0;      // cells of records of the wrong field count
    double null_pct = 0.0;        // nulls * 100 / total; 0 without cells
    double mismatch_pct = 0.0;    // mismatches * 100 / total; 0 without cells
};

struct CellCounts {
    int64_t total = 0;         // every cell offered
    int64_t nulls = 0;         // null cells, NaN and infinities
    int64_t mismatches = 0;    // cells that did not parse as the column type
    int64_t values = 0;        // accepted values (the n of the moments in a numeric column)
    int64_t wrong_width = 0;   // cells of records whose field count differs from the column count

    // Counts the block's cells: its wrong-width records, then each row by the
    // block reading (block_values.hpp).
    void update(const ColumnBlock& block) noexcept;

    // Adds the counts of the rows that follow.
    void merge(const CellCounts& later) noexcept;

    // The accepted values are counted as mismatches instead (a column whose
    // type changed under them in a merge).
    void values_become_mismatches() noexcept;

    [[nodiscard]] CountFigures finalize() const noexcept;
};

}  // namespace quarn

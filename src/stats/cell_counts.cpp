/*
 * Sorts each block's rows into values, nulls and mismatches, adds them to running totals, and
 * derives percentages on request. Merging is plain addition, so the order of blocks does not
 * affect the counts.
 */
#include "stats/cell_counts.hpp"

#include <cstddef>

#include "stats/block_values.hpp"

namespace quarn {

namespace {

double percent_of(int64_t part, int64_t whole) noexcept {
    // The zero check makes a column without cells report 0 instead of dividing by zero.
    return whole > 0 ? static_cast<double>(part) * 100.0 / static_cast<double>(whole) : 0.0;
}

}  // namespace

void CellCounts::update(const ColumnBlock& block) noexcept {
    const auto rows = static_cast<int64_t>(block.rows);
    total += block.wrong_width + rows;
    wrong_width += block.wrong_width;
    // PERF NOTE: one pass of byte compares summed, which compilers vectorise.
    int64_t null_kinds = 0;
    int64_t mismatched = 0;
    if (block.kinds != nullptr) {
        for (size_t r = 0; r < block.rows; ++r) {
            null_kinds += block.kinds[r] == static_cast<uint8_t>(CellKind::kNull) ? 1 : 0;
            mismatched += block.kinds[r] == static_cast<uint8_t>(CellKind::kMismatch) ? 1 : 0;
        }
    }
    // Big unsigned rows are neither null nor mismatched, so they stay accepted in integer blocks.
    int64_t accepted = rows - null_kinds - mismatched;
    if (block.form == ValueForm::kNone) {
        // With no value to read, rows of kind kValue fall through to the nulls below.
        accepted = 0;
    } else if (block.form == ValueForm::kDouble) {
        accepted = static_cast<int64_t>(count_numbers(block));  // NaN and infinities are nulls
    }
    mismatches += mismatched;
    values += accepted;
    // Nulls are the remainder, which keeps the total balanced. Ten double rows with two nulls, one
    // mismatch and one NaN give six values and three nulls.
    nulls += rows - mismatched - accepted;
}

void CellCounts::merge(const CellCounts& later) noexcept {
    total += later.total;
    nulls += later.nulls;
    mismatches += later.mismatches;
    values += later.values;
    wrong_width += later.wrong_width;
}

void CellCounts::values_become_mismatches() noexcept {
    // Moving the count between two categories leaves the total unchanged.
    mismatches += values;
    values = 0;
}

CountFigures CellCounts::finalize() const noexcept {
    CountFigures f;
    f.total = total;
    f.nulls = nulls;
    f.mismatches = mismatches;
    f.values = values;
    f.wrong_width = wrong_width;
    f.null_pct = percent_of(nulls, total);
    f.mismatch_pct = percent_of(mismatches, total);
    return f;
}

}  // namespace quarn

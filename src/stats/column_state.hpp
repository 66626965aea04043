// The statistics of one column: its member states, its name and the type its
// values were read under.
//
// Contract:
// - update(block) feeds every member state from one block of the column's
//   cells (block_values.hpp says which cells are values). A block holding any
//   value or mismatch sets the column's type to the block's: a column read
//   as text until its first non-null cell takes its type there (late typing).
// - merge(later) folds the state of the rows that follow (a later chunk of
//   the same column) into this one, the caller merging in input order. The
//   type reconciliation happens here, once, before the member states merge:
//   the type of higher priority wins (float 5, int 4, datetime 3, str 2,
//   bool 1, anything else 0), and the values a side accepted as text,
//   booleans or dates become mismatches when the column ends up int or
//   float.
// - Merging the states of any split of a column's blocks gives the state of
//   one pass: counts, extremes, exact integers, text lengths and distinct
//   sets exactly, meanings exactly, moments up to rounding (a frozen exact sum may differ: where
//   a running sum overflows depends on the split); the sample is a random
//   draw from the receiver's generator.
// - The meanings of texts held by the exact text set are counted from the
//   set while the state is updated (held_texts_pending), so a text column of
//   few distinct values pays per distinct value, not per cell; the texts
//   that pass the set are counted as they come. all_meanings gives the
//   one-pass meanings at any time; a merge counts the held texts of both
//   sides into the receiver's `meanings` and ends the pending state.
// - One thread updates a state; merge only reads `later`.
#pragma once

#include <cstdint>
#include <string>

#include "common/column_type.hpp"
#include "stats/cell_counts.hpp"
#include "stats/column_block.hpp"
#include "stats/distinct_values.hpp"
#include "stats/extremes.hpp"
#include "stats/moments.hpp"
#include "stats/sample.hpp"
#include "stats/text_lengths.hpp"
#include "stats/text_meanings.hpp"

namespace quarn {

// The held texts are counted per distinct text (held_texts_pending) while a
// set of at least kHeldTextsChecked texts has seen kHeldTextRepeats values
// per text.
constexpr size_t kHeldTextsChecked = 4096;
constexpr size_t kHeldTextRepeats = 4;

struct ColumnState {
    std::string name;                 // column name, set by the owner
    int32_t type = kTypeUnknown;      // type the values were read under; merge may change it
    std::string unsupported_format;   // an Arrow format whose values are not read; empty otherwise
    CellCounts counts;                // values, nulls, mismatches, wrong-width cells
    Moments moments;                  // central moments of the numbers
    ValueRange range;                 // smallest and largest number
    ExactIntegers integers;           // exact integer extremes and sum; pure-int64 tracking
    TextLengths lengths;              // text (and list, map, binary) lengths
    DistinctValues distinct;          // exact sets and the cardinality sketch
    Sample sample;                    // reservoir of numbers for the histogram
    TextMeanings meanings;            // dates, times and other meanings of the values
    // While set, `meanings` leaves out the texts the exact text set holds:
    // they are counted once per distinct text, with its count, when the
    // state is merged or read (all_meanings), not once per cell.
    bool held_texts_pending = true;

    // row_hashes: see DistinctValues::update.
    void update(const ColumnBlock& block, const RowHashTarget* row_hashes = nullptr);
    void merge(const ColumnState& later);
    // DistinctValues::give_up for a state being updated.
    void give_up_sets(uint8_t kinds);
    // The meanings of every value: `meanings` with the held texts counted.
    [[nodiscard]] TextMeanings all_meanings() const;
    // Counts the held texts into `meanings` and ends the pending state.
    void settle_meanings();
};

}  // namespace quarn

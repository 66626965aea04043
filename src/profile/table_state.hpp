// The statistics of one table: a state per column, the pair co-moments and
// the row count; and the one road from them to a DatasetProfile, for every
// input.
//
// Contract:
// - Whoever reads the rows feeds the column states (ColumnState::update) and
//   the pairs, and counts the rows. States of consecutive parts of a table
//   merge in input order; the merge of any split equals one pass (see
//   ColumnState).
// - finalize is const and may run any number of times: it computes every
//   published figure and every total (rows, cells, null cells, numeric and
//   string columns) here and nowhere else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "correlation/pair_state.hpp"
#include "profile/duplicate_rows.hpp"
#include "profile/table_source.hpp"
#include "results/records.hpp"
#include "stats/column_state.hpp"

namespace quarn {

// Values of a later side's exact sets below which a merge stays on one
// thread: starting and joining one costs about as much as merging a
// thousand values into large sets.
inline constexpr size_t kSplitMergeValues = 16384;

struct TableState {
    std::vector<ColumnState> columns;       // one per column, in column order
    PairState pairs;                        // co-moments of the numeric pairs; of no columns when skip_pairs
    bool skip_pairs = false;                // no pair statistics were kept (too wide)
    int64_t rows = 0;                       // data rows fed
    DuplicateRows duplicates;               // the row hashes behind the duplicate-row count

    // Columns [begin, end) of the rows that follow, column by column.
    void merge_columns(const TableState& later, size_t begin, size_t end);
    // Columns [0, n) as merge_columns does, and `beside` (work that touches
    // no column: the pairs, the duplicate rows) after them, on two threads
    // when the later side holds enough values to pay for starting one, where
    // `beside` runs first, beside the columns. Each column merges exactly as
    // on one thread. Once both threads are done, the failure of the first
    // failing column is thrown, else that of `beside`.
    void merge_columns_split(const TableState& later, size_t n, const std::function<void()>& beside = {});
    // The pairs, the duplicate rows and the row count of the rows that follow.
    void merge_pairs_and_rows(const TableState& later);
    // Both: the whole state of the rows that follow.
    void merge(const TableState& later);
    // ColumnState::settle_meanings for every column. A profile pass ends
    // with it where it hands its state out: a state handed out is merged,
    // copied and written, and each of those would count the held texts
    // again (merging many small states would pay per distinct value).
    void settle_meanings();

    // The published profile: one ColumnProfile per column, the correlations,
    // the totals, and the facts of the source.
    [[nodiscard]] DatasetProfile finalize(const TableSource& source) const;
};

// The part of a path after its last '/' or '\'; the whole path when it has
// neither; empty when the path ends in a separator.
[[nodiscard]] std::string file_name_from_path(std::string_view path);

}  // namespace quarn

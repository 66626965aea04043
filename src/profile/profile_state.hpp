// A profile before its last step: the table state and the facts of its
// source, which merge with the states of the rows that follow, travel as
// bytes and finalize into the DatasetProfile of all their rows.
//
// Contract:
// - finalize() is what the front-end's own profile would have been for the
//   same rows: the table's one assembly, then the profile's file name and
//   the sniffed-delimiter flag.
// - merge(later) folds in the state of the rows that follow, checked first,
//   so a refused merge changes nothing: both sides must come from the same
//   kind of source and read the same null words; the columns must be the
//   same (by name; a later state whose columns stand in another order is
//   aligned by name, the n-th column of a name with the n-th of that name),
//   else std::invalid_argument names the missing and the extra columns.
//   With union_columns the columns of both are kept (this state's first,
//   then the later one's new ones), and a column one side lacks counts that
//   side's cells (its rows, and the records of the wrong width of a text
//   file) as null cells. A merge whose counts would pass INT64_MAX is refused. Source facts: the path, file name, delimiter
//   and sniffed flag stay this state's; the row counts, announced counts and
//   scan times add up; sampled when either is; correlate when both are; no
//   pair statistics when either side kept none or a union is wider than
//   PAIR_LIST_COLUMN_LIMIT columns.
// - Merging the states of consecutive parts of a table in input order gives
//   the one-pass state (see ColumnState for what may differ: the sample, a
//   frozen exact sum, moments and correlations up to rounding).
// - to_bytes / from_bytes: the serialized form of docs/state-format.md.
//   from_bytes checks every byte before it trusts it and throws
//   std::invalid_argument saying what is wrong and at which byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/null_words.hpp"
#include "profile/table_source.hpp"
#include "profile/table_state.hpp"
#include "results/records.hpp"

namespace quarn {

constexpr uint32_t PROFILE_STATE_FORMAT_VERSION = 3;

struct ProfileState {
    TableState table;               // the column states, the pairs, the rows
    TableSource source;             // kind, path, announced rows, sampled, scan time, correlate, delimiter
    std::string file_name;          // the profile's file_name
    bool delimiter_sniffed = false; // the delimiter was guessed from the file's first lines
    NullWords null_words;           // the texts that were read as null

    // Folds in the state of the rows that follow (see the contract).
    void merge(const ProfileState& later, bool union_columns = false);

    [[nodiscard]] DatasetProfile finalize() const;

    [[nodiscard]] std::string to_bytes() const;
    [[nodiscard]] static ProfileState from_bytes(std::string_view bytes);
};

}  // namespace quarn

// Tables whose columns differ, lined up by column name: the one place where a
// union of tables is made.
//
// Contract: align_columns turns a table state into the state of the same rows
// over a wider list of columns. Column c of the state moves to position
// new_index[c]; a column the state lacks holds a null cell for each of the
// state's cells per column (its rows, and the records of the wrong width of a
// text file, which every column counts), no type (a merge takes the type of
// the side that has values) and the byte budget of the state's columns; each
// pair of co-moments moves with its two columns, and the pairs of a missing
// column are empty. States aligned to the same names merge like states of one
// table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "profile/table_state.hpp"

namespace quarn {

// Cells of each column of a table: its rows, and in a text file the records
// of the wrong width too (every count of a column is at most this).
[[nodiscard]] int64_t cells_per_column(const TableState& table);

// Why the columns `got` of the table at `path` cannot follow the columns
// `expected` of the one at `first_path` (the caller has found them unequal):
// the names missing and in excess (a repeated name counts each time), or the
// same names in another order. Starts with "[quarn] ".
[[nodiscard]] std::string columns_differ_message(const std::string& path, const std::string& first_path,
                                                 const std::vector<std::string>& expected,
                                                 const std::vector<std::string>& got);

// new_index: one entry per column of `state`, distinct, each below names.size().
void align_columns(TableState& state, const std::vector<std::string>& names,
                   const std::vector<uint32_t>& new_index);

}  // namespace quarn

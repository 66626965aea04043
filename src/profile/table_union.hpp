// Tables whose columns differ, lined up by column name: the one place where a
// union of tables is made.
//
// Contract: align_columns turns a table state into the state of the same rows
// over a wider list of columns. Column c of the state moves to position
// new_index[c]; a column the state lacks holds one null cell per row (and no
// type, so a merge takes the type of the side that has values); each pair of
// co-moments moves with its two columns, and the pairs of a missing column
// are empty. States aligned to the same names merge like states of one table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "profile/table_state.hpp"

namespace quarn {

// new_index: one entry per column of `state`, distinct, each below names.size().
void align_columns(TableState& state, const std::vector<std::string>& names,
                   const std::vector<uint32_t>& new_index);

}  // namespace quarn

#include "profile/table_union.hpp"

#include <utility>

#include "stats/column_block.hpp"

namespace quarn {

void align_columns(TableState& state, const std::vector<std::string>& names,
                   const std::vector<uint32_t>& new_index) {
    std::vector<ColumnState> columns(names.size());
    std::vector<bool> held(names.size(), false);
    const size_t budget = state.columns.empty() ? SIZE_MAX : state.columns.front().distinct.set_budget;
    for (size_t c = 0; c < state.columns.size(); ++c) {
        columns[new_index[c]] = std::move(state.columns[c]);
        held[new_index[c]] = true;
    }
    // A block of no values: every row a null cell.
    ColumnBlock nulls;
    nulls.rows = static_cast<size_t>(state.rows);
    for (size_t c = 0; c < names.size(); ++c) {
        if (held[c]) continue;
        columns[c].name = names[c];
        columns[c].distinct.set_budget = budget;
        columns[c].update(nulls);
    }
    state.columns = std::move(columns);
    if (!state.skip_pairs) state.pairs = state.pairs.widened(static_cast<uint32_t>(names.size()), new_index);
}

}  // namespace quarn

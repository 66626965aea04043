/*
 * Widens a table state to a longer list of named columns, and words the message for column lists
 * that do not match. align_columns moves each column state to its new place, fills the gaps with
 * columns of nulls, and passes the same index map on to the pairs, so columns and pairs stay in
 * step.
 */
#include "profile/table_union.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "stats/column_block.hpp"

namespace quarn {

namespace {

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) {
        if (!out.empty()) out += ", ";
        out += "'" + name + "'";
    }
    return out;
}

}  // namespace

std::string columns_differ_message(const std::string& path, const std::string& first_path,
                                   const std::vector<std::string>& expected, const std::vector<std::string>& got) {
    // Counting, not a set, so that repeated names matter: expected a, a, b against got a, c leaves
    // a at 1, b at 1 and c at -1, which reads as missing 'a', 'b'; extra 'c'. The find calls below
    // list a name once however often it is short.
    std::map<std::string, int64_t> balance;  // occurrences in expected minus in got
    for (const std::string& name : expected) ++balance[name];
    for (const std::string& name : got) --balance[name];
    std::vector<std::string> missing;
    std::vector<std::string> extra;
    for (const std::string& name : expected) {
        if (balance[name] > 0 && std::find(missing.begin(), missing.end(), name) == missing.end()) missing.push_back(name);
    }
    for (const std::string& name : got) {
        if (balance[name] < 0 && std::find(extra.begin(), extra.end(), name) == extra.end()) extra.push_back(name);
    }
    std::string message = "[quarn] The columns of " + path + " differ from those of " + first_path + ": ";
    if (missing.empty() && extra.empty()) return message + "the same columns in another order (" + joined(got) + ")";
    if (!missing.empty()) message += "missing " + joined(missing);
    if (!missing.empty() && !extra.empty()) message += "; ";
    if (!extra.empty()) message += "extra " + joined(extra);
    return message;
}

int64_t cells_per_column(const TableState& table) {
    int64_t cells = table.rows;
    for (const ColumnState& column : table.columns) cells = std::max(cells, column.counts.total);
    return cells;
}

void align_columns(TableState& state, const std::vector<std::string>& names,
                   const std::vector<uint32_t>& new_index) {
    std::vector<ColumnState> columns(names.size());
    std::vector<bool> held(names.size(), false);
    // Read before the loop below moves the columns out. A state without columns has no budget to
    // copy and gets the largest one.
    const size_t budget = state.columns.empty() ? SIZE_MAX : state.columns.front().distinct.set_budget;
    for (size_t c = 0; c < state.columns.size(); ++c) {
        columns[new_index[c]] = std::move(state.columns[c]);
        held[new_index[c]] = true;
    }
    // A block of no values: every cell a null cell.
    ColumnBlock nulls;
    nulls.rows = static_cast<size_t>(cells_per_column(state));
    for (size_t c = 0; c < names.size(); ++c) {
        if (held[c]) continue;
        columns[c].name = names[c];
        columns[c].distinct.set_budget = budget;
        columns[c].update(nulls);
    }
    state.columns = std::move(columns);
    // With skip_pairs set the pairs cover no columns, so new_index would not fit them.
    if (!state.skip_pairs) state.pairs = state.pairs.widened(static_cast<uint32_t>(names.size()), new_index);
}

}  // namespace quarn

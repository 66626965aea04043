#include "profile/profile_state.hpp"

#include <algorithm>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "correlation/correlation_report.hpp"
#include "profile/table_union.hpp"
#include "results/printable_text.hpp"

namespace quarn {

namespace {

// Columns named in a message before the rest are counted.
constexpr size_t kNamesShown = 10;

// Where the later state's columns go in the merged state.
struct Alignment {
    std::vector<uint32_t> position;  // later column j -> merged column
    std::vector<size_t> unmatched;   // this state's columns the later one lacks
    std::vector<size_t> extra;       // the later state's columns this one lacks
    size_t width = 0;                // merged column count
    bool in_place = false;           // the same columns in the same order
};

std::string name_list(const std::vector<ColumnState>& columns, const std::vector<size_t>& which) {
    std::string list;
    for (size_t i = 0; i < which.size() && i < kNamesShown; ++i) {
        list += (i > 0 ? ", '" : "'") + printable_text(columns[which[i]].name) + "'";
    }
    if (which.size() > kNamesShown) list += " and " + std::to_string(which.size() - kNamesShown) + " more";
    return list;
}

// Matches the later columns to these by name: the n-th column of a name
// with the n-th column of that name on the other side.
Alignment match_columns(const std::vector<ColumnState>& mine, const std::vector<ColumnState>& later) {
    Alignment a;
    a.in_place = mine.size() == later.size();
    for (size_t c = 0; a.in_place && c < mine.size(); ++c) a.in_place = mine[c].name == later[c].name;
    a.width = mine.size();
    if (a.in_place) {
        a.position.resize(later.size());
        for (size_t j = 0; j < later.size(); ++j) a.position[j] = static_cast<uint32_t>(j);
        return a;
    }
    std::unordered_map<std::string, std::vector<size_t>> by_name;
    for (size_t c = 0; c < mine.size(); ++c) by_name[mine[c].name].push_back(c);
    std::unordered_map<std::string, size_t> seen;
    std::vector<uint8_t> matched(mine.size(), 0);
    for (size_t j = 0; j < later.size(); ++j) {
        const size_t k = seen[later[j].name]++;
        const auto it = by_name.find(later[j].name);
        if (it != by_name.end() && k < it->second.size()) {
            a.position.push_back(static_cast<uint32_t>(it->second[k]));
            matched[it->second[k]] = 1;
        } else {
            a.position.push_back(static_cast<uint32_t>(a.width++));
            a.extra.push_back(j);
        }
    }
    for (size_t c = 0; c < mine.size(); ++c) {
        if (matched[c] == 0) a.unmatched.push_back(c);
    }
    return a;
}

bool same_null_words(const NullWords& a, const NullWords& b) {
    if (a.defaults != b.defaults || a.words.size() != b.words.size()) return false;
    std::vector<std::string> x = a.words;
    std::vector<std::string> y = b.words;
    std::sort(x.begin(), x.end());
    std::sort(y.begin(), y.end());
    return x == y;
}

// The refusals of a merge, before anything changes.
void check_mergeable(const ProfileState& mine, const ProfileState& later, const Alignment& a, bool union_columns) {
    int64_t sum = 0;
    if (__builtin_add_overflow(cells_per_column(mine.table), cells_per_column(later.table), &sum)) {
        throw std::invalid_argument("[quarn] cannot merge profile states of more than 2^63 - 1 cells per column");
    }
    if (mine.source.kind != later.source.kind) {
        throw std::invalid_argument(
            "[quarn] cannot merge the profile state of a delimited text file with one of Arrow data: they count "
            "mismatches and cut listings differently");
    }
    if (!same_null_words(mine.null_words, later.null_words)) {
        throw std::invalid_argument(
            "[quarn] cannot merge profile states read with different null words (default_nulls, null_values)");
    }
    if (union_columns || (a.unmatched.empty() && a.extra.empty())) return;
    std::string message = "[quarn] cannot merge profile states of different columns:";
    if (!a.unmatched.empty()) message += " the other state lacks " + name_list(mine.table.columns, a.unmatched) + ";";
    if (!a.extra.empty()) message += " it has " + name_list(later.table.columns, a.extra) + ", which this state lacks;";
    message += " merge(other, union=True) keeps the columns of both, a column a side lacks counting as null cells there";
    throw std::invalid_argument(message);
}

}  // namespace

void ProfileState::merge(const ProfileState& later, bool union_columns) {
    if (&later == this) {
        // The rows twice: merged from a copy, as merge only reads a distinct `later`.
        const ProfileState copy = later;
        merge(copy, union_columns);
        return;
    }
    const Alignment a = match_columns(table.columns, later.table.columns);
    check_mergeable(*this, later, a, union_columns);

    // --- Source facts (the row counts before the rows add up).
    if (source.announced_rows || later.source.announced_rows) {
        source.announced_rows = static_cast<int64_t>(
            static_cast<uint64_t>(source.announced_rows.value_or(table.rows)) +
            static_cast<uint64_t>(later.source.announced_rows.value_or(later.table.rows)));
    }
    source.is_sampled = source.is_sampled || later.source.is_sampled;
    source.scan_time_ms += later.source.scan_time_ms;
    source.correlate = source.correlate && later.source.correlate;

    // No pair statistics when a side kept none or a union passes the width
    // pairs are kept for.
    const bool skip = table.skip_pairs || later.table.skip_pairs || a.width > PAIR_LIST_COLUMN_LIMIT;
    if (skip) {
        table.skip_pairs = true;
        table.pairs = PairState();
    }
    if (a.in_place) {
        table.merge_columns_split(later.table, table.columns.size(), [&] {
            if (!skip) table.pairs.merge(later.table.pairs);
            table.duplicates.merge(later.table.duplicates, table.rows);
        });
        table.rows += later.table.rows;
        return;
    }
    // Both sides over the merged columns (this state's, then the later one's
    // new ones), a column a side lacks as null cells there: one table's states.
    std::vector<std::string> names;
    names.reserve(a.width);
    for (const ColumnState& column : table.columns) names.push_back(column.name);
    for (const size_t j : a.extra) names.push_back(later.table.columns[j].name);
    TableState aligned;
    aligned.columns = later.table.columns;
    aligned.rows = later.table.rows;
    aligned.skip_pairs = skip;
    if (!skip) aligned.pairs = later.table.pairs;
    std::vector<uint32_t> identity(table.columns.size());
    for (size_t c = 0; c < identity.size(); ++c) identity[c] = static_cast<uint32_t>(c);
    align_columns(table, names, identity);
    align_columns(aligned, names, a.position);
    table.merge_columns_split(aligned, names.size(), [&] {
        if (!skip) table.pairs.merge(aligned.pairs);
        // Row hashes match columns by name, so a union or another column order compares rows alike.
        table.duplicates.merge(later.table.duplicates, table.rows);
    });
    table.rows += aligned.rows;
}

DatasetProfile ProfileState::finalize() const {
    DatasetProfile profile = table.finalize(source);
    profile.file_name = file_name;
    profile.delimiter_sniffed = delimiter_sniffed;
    return profile;
}

}  // namespace quarn

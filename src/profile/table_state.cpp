#include "profile/table_state.hpp"

#include <utility>

#include "correlation/correlation_report.hpp"
#include "profile/column_profile.hpp"

namespace quarn {

void TableState::merge_columns(const TableState& later, size_t begin, size_t end) {
    for (size_t c = begin; c < end && c < columns.size() && c < later.columns.size(); ++c) {
        columns[c].merge(later.columns[c]);
    }
}

void TableState::merge_pairs_and_rows(const TableState& later) {
    pairs.merge(later.pairs);
    duplicates.merge(later.duplicates, rows);
    rows += later.rows;
}

void TableState::merge(const TableState& later) {
    merge_columns(later, 0, columns.size());
    merge_pairs_and_rows(later);
}

DatasetProfile TableState::finalize(const TableSource& source) const {
    const bool arrow = source.kind == SourceKind::kArrow;
    DatasetProfile profile;
    profile.file_path = source.path;
    profile.file_name = arrow ? source.path : file_name_from_path(source.path);
    profile.num_rows = source.announced_rows.value_or(rows);
    profile.num_cols = static_cast<int64_t>(columns.size());
    profile.is_sampled = source.is_sampled;
    profile.scan_time_ms = source.scan_time_ms;
    profile.delimiter = source.delimiter;

    profile.columns.reserve(columns.size());
    for (const ColumnState& column : columns) {
        ColumnProfile published = profile_column(column, source.kind);
        if (is_numeric_type(column.type)) {
            ++profile.num_numeric;
        } else {
            ++profile.num_string;
        }
        profile.total_null_cells += published.null_count;
        profile.columns.push_back(std::move(published));
    }

    const std::vector<PairAccumulator> records = pairs.finalize();
    if (arrow) {
        // No width rule on this path: every kept pair list is reported.
        if (!skip_pairs) profile.correlations = report_correlations(records, profile.columns);
    } else {
        correlation_step(profile, records, source.correlate, skip_pairs);
    }

    const DuplicateRowsResult duplicate = duplicates.finalize(rows);
    profile.duplicate_rows = duplicate.duplicate_rows;
    profile.duplicate_rows_exact = duplicate.exact;
    profile.duplicate_rows_bound = duplicate.bound;
    for (const DuplicateExample& ex : duplicate.examples) {
        profile.duplicate_row_examples.emplace_back(ex.row + 1, ex.first + 1);
    }

    // An announced row count is taken unchecked: the product wraps rather
    // than overflowing a signed integer.
    profile.total_cells = static_cast<int64_t>(static_cast<uint64_t>(profile.num_rows) *
                                               static_cast<uint64_t>(profile.num_cols));
    profile.overall_null_pct = profile.total_cells > 0 ? static_cast<double>(profile.total_null_cells) * 100.0 /
                                                             static_cast<double>(profile.total_cells)
                                                       : 0.0;
    return profile;
}

std::string file_name_from_path(std::string_view path) {
    const size_t slash = path.find_last_of("/\\");
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace quarn

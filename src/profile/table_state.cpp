#include "profile/table_state.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "correlation/correlation_report.hpp"
#include "profile/column_profile.hpp"

namespace quarn {

void TableState::merge_columns(const TableState& later, size_t begin, size_t end) {
    for (size_t c = begin; c < end && c < columns.size() && c < later.columns.size(); ++c) {
        columns[c].merge(later.columns[c]);
    }
}

void TableState::merge_columns_split(const TableState& later, size_t n, const std::function<void()>& beside) {
    n = std::min({n, columns.size(), later.columns.size()});
    // PERF NOTE: a merge into large exact sets waits on memory at every
    // value; the columns are independent, so a second core shares the wait.
    static const unsigned cores = std::thread::hardware_concurrency();
    size_t total = 0;
    for (size_t c = 0; c < n; ++c) total += later.columns[c].distinct.held();
    if (cores < 2 || total < kSplitMergeValues) {
        merge_columns(later, 0, n);
        if (beside) beside();
        return;
    }
    // Tasks are taken one at a time by whichever thread is free, as their
    // costs differ far more than their sizes tell: task 0 is `beside`, task
    // c + 1 column c.
    std::atomic<size_t> next{beside ? 0u : 1u};
    std::vector<std::exception_ptr> errors(n + 1);
    auto work = [&] {
        for (size_t t = next.fetch_add(1); t <= n; t = next.fetch_add(1)) {
            try {
                if (t == 0) {
                    beside();
                } else {
                    columns[t - 1].merge(later.columns[t - 1]);
                }
            } catch (...) {
                errors[t] = std::current_exception();
            }
        }
    };
    std::thread helper;
    try {
        helper = std::thread(work);
    } catch (const std::system_error&) {
        // No thread to be had: this one takes every column.
    }
    work();
    if (helper.joinable()) helper.join();
    for (size_t t = 1; t <= n; ++t) {
        if (errors[t] != nullptr) std::rethrow_exception(errors[t]);
    }
    if (errors[0] != nullptr) std::rethrow_exception(errors[0]);
}

void TableState::merge_pairs_and_rows(const TableState& later) {
    pairs.merge(later.pairs);
    duplicates.merge(later.duplicates, rows);
    rows += later.rows;
}

void TableState::settle_meanings() {
    for (ColumnState& column : columns) column.settle_meanings();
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

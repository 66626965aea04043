// ArrowProfiler::finalize: the profile of everything consumed, computed once.
#include <utility>

#include "arrow/arrow_profiler.hpp"
#include "correlation/correlation_report.hpp"
#include "stats/column_assembly.hpp"

namespace quarn {

DatasetProfile ArrowProfiler::finalize() {
    if (finalized) return cached_profile;

    DatasetProfile profile;
    profile.file_path = file_name;
    profile.file_name = file_name;
    profile.num_rows = total_rows;
    profile.num_cols = static_cast<int64_t>(accumulators.size());
    profile.columns.reserve(accumulators.size());
    int64_t null_cells = 0;
    for (size_t j = 0; j < accumulators.size(); ++j) {
        ColumnAccumulator& acc = accumulators[j];
        acc.finalize();
        ColumnProfile column = build_column_profile(acc, sketches[j], ColumnSource::kArrow);
        if (!unsupported_formats[j].empty()) column.unsupported_types.push_back(unsupported_formats[j]);
        if (is_numeric_type(acc.type)) {
            ++profile.num_numeric;
        } else {
            ++profile.num_string;
        }
        null_cells += column.null_count;
        profile.columns.push_back(std::move(column));
    }

    // No width rule on this path: every kept pair list is reported.
    if (!skip_pairs) profile.correlations = report_correlations(pairs.finalize(), profile.columns);

    profile.total_null_cells = null_cells;
    // total_rows is whatever the caller announced; the product wraps rather
    // than overflowing a signed integer.
    profile.total_cells = static_cast<int64_t>(static_cast<uint64_t>(profile.num_rows) *
                                               static_cast<uint64_t>(profile.num_cols));
    profile.overall_null_pct = profile.total_cells > 0 ? static_cast<double>(profile.total_null_cells) * 100.0 /
                                                             static_cast<double>(profile.total_cells)
                                                       : 0.0;

    pairs = PairState();  // the pair records are not needed again
    finalized = true;
    cached_profile = profile;
    return profile;
}

}  // namespace quarn

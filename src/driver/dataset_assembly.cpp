/*
 * Turns the merged result of a build into a DatasetProfile: one profile per column, then the
 * correlation step, then the totals over all cells. The null total is summed while the columns are
 * built, so the percentage has to come after the loop.
 */
#include "driver/dataset_assembly.hpp"

#include "correlation/correlation_report.hpp"
#include "profile/table_state.hpp"
#include "stats/column_assembly.hpp"

namespace quarn {

DatasetProfile assemble_dataset(const std::string& path, const WorkerResult& merged,
                                const AssemblyInputs& inputs) {
    DatasetProfile profile;
    profile.file_path = path;
    profile.file_name = file_name_from_path(path);
    profile.num_rows = inputs.rows;
    profile.num_cols = static_cast<int64_t>(merged.accumulators.size());
    profile.is_sampled = inputs.is_sampled;
    profile.scan_time_ms = inputs.scan_time_ms;

    profile.columns.reserve(merged.accumulators.size());
    for (size_t c = 0; c < merged.accumulators.size(); ++c) {
        // Accumulators and sketches are matched by column index, so both must hold the table's
        // columns in the same order.
        ColumnProfile column = build_column_profile(merged.accumulators[c], merged.sketches[c],
                                                    ColumnSource::kDelimitedText);
        // Every type that is not numeric is counted as a string column, so each column lands in
        // exactly one count.
        if (is_numeric_type(merged.accumulators[c].type)) {
            ++profile.num_numeric;
        } else {
            ++profile.num_string;
        }
        // Read before the column is moved into the list.
        profile.total_null_cells += column.null_count;
        profile.columns.push_back(std::move(column));
    }

    correlation_step(profile, merged.pairs.finalize(), inputs.correlate, inputs.skip_pairs);

    profile.total_cells = profile.num_rows * profile.num_cols;
    // With 200 rows, 5 columns and 25 nulls this is 25 * 100 / 1000 = 2.5; a table without cells
    // gets 0 instead of a division by zero.
    profile.overall_null_pct = profile.total_cells > 0
        ? static_cast<double>(profile.total_null_cells) * 100.0 / static_cast<double>(profile.total_cells)
        : 0.0;
    return profile;
}

}  // namespace quarn

/*
 * Profiles one delimited text file. build_state starts the clock and opens the file; build_open
 * infers the column types, has the file read in chunks, merges the chunk results into entry 0 and
 * wraps that table with its source details. build only finalizes the resulting state into a
 * profile. The order matters: the reading settings depend on the inferred types, and the merge
 * must finish before entry 0 is moved out.
 */
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "correlation/correlation_report.hpp"
#include "driver/build_timing.hpp"
#include "driver/merge_phase.hpp"
#include "driver/profile_builder.hpp"
#include "driver/text_file_read.hpp"
#include "text_input/type_inference.hpp"

namespace quarn {

int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void report_timing(size_t chunks, double chunk_ms, double merge_ms) {
    // Only the variable's presence counts, so a value of 0 turns the line on too.
    if (std::getenv("QUARN_VERBOSE") != nullptr) {
        std::fprintf(stderr,
                     "[quarn info] Profiler timing: %d threads processed chunks in %.1f ms | Merge took %.1f ms\n",
                     static_cast<int>(chunks), chunk_ms, merge_ms);
    }
}

DatasetProfile ProfileBuilder::build(bool is_sampled, int64_t sample_size, bool correlate) {
    return build_state(is_sampled, sample_size, correlate).finalize();
}

ProfileState ProfileBuilder::build_state(bool is_sampled, int64_t sample_size, bool correlate) {
    // Taken before the file is opened, so opening and type inference count toward the chunk time.
    const int64_t start_ns = now_ns();
    TextFile text;
    open_text_file(path, options, text);
    return reading_checked(text, [&] { return build_open(text, start_ns, is_sampled, sample_size, correlate); });
}

ProfileState ProfileBuilder::build_open(const TextFile& text, int64_t start_ns, bool is_sampled,
                                        int64_t sample_size, bool correlate) {
    const std::vector<std::string>& names = text.names;
    const std::vector<int32_t> type_hints =
        infer_column_types(text.mapping.data, text.mapping.size, options, names.size());
    // A table too wide for pair records is profiled without them, even when
    // correlate asks for them; the profile then reports correlation_skipped.
    const bool too_wide_for_pairs = names.size() > PAIR_LIST_COLUMN_LIMIT;

    ChunkReading how;
    how.options = &options;
    // A pointer to a local vector: it must stay alive and unchanged until read_file_chunks
    // returns.
    how.type_hints = &type_hints;
    how.skip_pairs = too_wide_for_pairs || pre_skip_pairs(type_hints, correlate);
    // The entry has refused a sampled call whose sample_size is not positive.
    how.sample_rows = is_sampled ? sample_size : 0;
    how.counter = counter;
    // The table's budget for exact sets, split over its columns.
    how.column_set_budget = TABLE_SET_BYTE_BUDGET / names.size();
    std::vector<WorkerResult> table;
    const size_t chunks = read_file_chunks(text, how, table);
    const int64_t chunks_done_ns = now_ns();

    merge_chunk_results(table, names.size());
    const int64_t merge_done_ns = now_ns();

    // Nanoseconds over 1e6 are milliseconds: 2,500,000 ns gives 2.5.
    const double chunk_ms = static_cast<double>(chunks_done_ns - start_ns) / 1e6;
    const double merge_ms = static_cast<double>(merge_done_ns - chunks_done_ns) / 1e6;
    report_timing(chunks, chunk_ms, merge_ms);
    ProfileState state;
    // Entry 0 stands for the whole file only after the merge above; once moved from, it must not
    // be read again.
    state.table = std::move(table[0].state);
    state.table.settle_meanings();
    TableSource& source = state.source;
    source.path = path;
    source.is_sampled = is_sampled;
    // Cleared for a table too wide for pairs, in step with skip_pairs above, because no pair
    // records were gathered for it.
    source.correlate = correlate && !too_wide_for_pairs;
    source.scan_time_ms = chunk_ms + merge_ms;
    source.delimiter = std::string(1, static_cast<char>(options.delimiter));
    state.file_name = file_name_from_path(path);
    state.null_words = options.null_words;
    return state;
}

}  // namespace quarn

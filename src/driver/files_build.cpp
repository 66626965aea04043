#include "driver/files_build.hpp"

#include <algorithm>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "correlation/correlation_report.hpp"
#include "driver/build_timing.hpp"
#include "driver/merge_phase.hpp"
#include "driver/text_file_read.hpp"
#include "driver/worker_pool.hpp"
#include "profile/table_union.hpp"
#include "stats/distinct_values.hpp"
#include "text_input/type_inference.hpp"

namespace quarn {

namespace {

// The table's columns, where each file's columns go in it, and the type
// sample of its first records.
struct TablePlan {
    std::vector<std::string> names;                  // the table's columns
    std::vector<std::vector<std::string>> headers;   // per file: its column names (none: an empty file)
    std::vector<std::vector<uint32_t>> positions;    // per file: the table position of each of its columns
    std::vector<TypeVotes> votes;                    // per table column
    std::vector<int64_t> sizes;                      // per file: its bytes
    size_t sampled = 0;                              // records in the type sample so far
    bool abandoned = false;                          // an over-long record stopped the sample
};

// Where the columns of a file go: by position when the files must agree
// (checked), by name (the k-th repeat of a name to its k-th place) in a union.
std::vector<uint32_t> place_columns(const TextFilesJob& job, const std::vector<std::string>& header,
                                    const std::string& path, const std::string& first_path, TablePlan& plan) {
    std::vector<uint32_t> positions(header.size());
    if (plan.names.empty()) plan.names = header;
    if (!job.union_by_name) {
        if (header != plan.names) throw std::runtime_error(columns_differ_message(path, first_path, plan.names, header));
        for (size_t c = 0; c < header.size(); ++c) positions[c] = static_cast<uint32_t>(c);
        return positions;
    }
    std::unordered_map<std::string, std::vector<uint32_t>> places;
    for (size_t c = 0; c < plan.names.size(); ++c) places[plan.names[c]].push_back(static_cast<uint32_t>(c));
    std::unordered_map<std::string, size_t> seen;
    for (size_t c = 0; c < header.size(); ++c) {
        std::vector<uint32_t>& at = places[header[c]];
        const size_t repeat = seen[header[c]]++;
        if (repeat == at.size()) {
            at.push_back(static_cast<uint32_t>(plan.names.size()));
            plan.names.push_back(header[c]);
        }
        positions[c] = at[repeat];
    }
    return positions;
}

void add_votes(const TextFile& text, const ProfileOptions& options, const std::vector<uint32_t>& positions,
               TablePlan& plan) {
    if (plan.abandoned || plan.sampled >= kTypeSampleRecords) return;
    std::vector<TypeVotes> votes(text.names.size());
    plan.sampled += add_type_votes(text.mapping.data, text.mapping.size, options, votes,
                                   kTypeSampleRecords - plan.sampled, plan.abandoned);
    plan.votes.resize(plan.names.size());
    for (size_t c = 0; c < votes.size(); ++c) {
        TypeVotes& into = plan.votes[positions[c]];
        into.bool_votes += votes[c].bool_votes;
        into.int_votes += votes[c].int_votes;
        into.zero_one_votes += votes[c].zero_one_votes;
        into.float_votes += votes[c].float_votes;
        into.other_votes += votes[c].other_votes;
    }
}

// Every file's header, checked or united, and the type sample.
TablePlan plan_table(const TextFilesJob& job) {
    TablePlan plan;
    std::string first_path;
    for (const std::string& path : job.paths) {
        TextFile text;
        text.path = path;
        open_regular_file(path, text.file);
        plan.sizes.push_back(text.file.size);
        if (text.file.size == 0) {
            plan.headers.emplace_back();
            plan.positions.emplace_back();
            continue;
        }
        probe_text_file(job.options, text);
        if (first_path.empty()) first_path = path;
        plan.positions.push_back(place_columns(job, text.names, path, first_path, plan));
        add_votes(text, job.options, plan.positions.back(), plan);
        plan.headers.push_back(std::move(text.names));
    }
    if (plan.names.empty()) throw std::runtime_error("[quarn] No columns found in: " + job.paths.front());
    plan.votes.resize(plan.names.size());
    return plan;
}

// Whether the files are read in runs of whole files, one task per run
// (read_file_runs), rather than each file in chunks of its own. PERF NOTE: a
// chunk builds its exact sets from nothing, so a folder of many files read
// file by file rebuilds every column's set once per chunk of every file
// (measured: a fifth more time on 20 parts of the mixed benchmark file);
// runs keep one state per thread, as one file does. Only where the files
// share their columns and every row is read, and where no file is so large
// that whole-file runs would leave a thread idle (each at most half a
// thread's share of the bytes).
bool runs_fit(const TextFilesJob& job, const TablePlan& plan, bool is_sampled, unsigned threads) {
    if (job.union_by_name || is_sampled || threads <= 1) return false;
    int64_t total = 0;
    int64_t largest = 0;
    for (int64_t size : plan.sizes) {
        total += size;
        largest = std::max(largest, size);
    }
    return largest <= total / (2 * static_cast<int64_t>(threads));
}

// Each file in chunks of its own, merged in file and chunk order.
TableState read_file_by_file(const TextFilesJob& job, const TablePlan& plan, ChunkReading how,
                             const std::vector<int32_t>& type_hints) {
    const size_t n = plan.names.size();
    // The rows of the files read so far; a file's chunks merge into it in order.
    TableState total;
    bool first_file = true;
    for (size_t i = 0; i < job.paths.size(); ++i) {
        if (plan.headers[i].empty()) continue;
        TextFile text;
        open_text_file(job.paths[i], job.options, text);
        reading_checked(text, [&] {
            if (text.names != plan.headers[i]) throw std::runtime_error(changed_file_message(text.path));
            std::vector<int32_t> file_hints(text.names.size());
            for (size_t c = 0; c < file_hints.size(); ++c) file_hints[c] = type_hints[plan.positions[i][c]];
            how.type_hints = &file_hints;
            // PERF NOTE: a set the rows so far gave up (an id column past
            // 100000 values) is not kept by the later files' chunks at all:
            // merged after the rows so far, it would be given up anyway.
            std::vector<uint8_t> given_up(text.names.size(), 0);
            if (!first_file) {
                for (size_t c = 0; c < given_up.size(); ++c) {
                    const ColumnState& before = total.columns[plan.positions[i][c]];
                    given_up[c] = before.distinct.overflowed_kinds();
                    // Integer sets only between parts that are both pure int64 (give_up's rule).
                    if (!before.integers.is_pure_int64) given_up[c] &= static_cast<uint8_t>(~DistinctValues::kIntegerSets);
                }
            }
            how.given_up_sets = &given_up;
            const int64_t file_start_ns = now_ns();
            // Entry 0 receives the rows so far (after the first file), the chunks follow it.
            std::vector<WorkerResult> table(first_file ? 0 : 1);
            const size_t chunks = read_file_chunks(text, how, table);
            const int64_t chunks_done_ns = now_ns();
            if (job.union_by_name) {
                for (size_t k = first_file ? 0 : 1; k < table.size(); ++k) {
                    align_columns(table[k].state, plan.names, plan.positions[i]);
                }
            }
            if (!first_file) table[0].state = std::move(total);
            merge_chunk_results(table, n);
            total = std::move(table[0].state);
            first_file = false;
            for (ColumnState& column : total.columns) {
                column.distinct.set_budget = std::min(column.distinct.set_budget, how.column_set_budget);
            }
            report_timing(chunks, static_cast<double>(chunks_done_ns - file_start_ns) / 1e6,
                          static_cast<double>(now_ns() - chunks_done_ns) / 1e6);
        });
    }

    return total;
}

// The files in runs of whole files, one task per run, merged in run order.
TableState read_in_runs(const TablePlan& plan, const std::vector<std::string>& all_paths, ChunkReading how,
                        const std::vector<int32_t>& type_hints, unsigned threads) {
    std::vector<std::string> paths;
    std::vector<int64_t> sizes;
    for (size_t i = 0; i < all_paths.size(); ++i) {
        if (plan.headers[i].empty()) continue;
        paths.push_back(all_paths[i]);
        sizes.push_back(plan.sizes[i]);
    }
    how.type_hints = &type_hints;
    const int64_t start_ns = now_ns();
    std::vector<WorkerResult> table;
    const size_t runs = read_file_runs(paths, sizes, plan.names, threads, how, table);
    const int64_t runs_done_ns = now_ns();
    merge_chunk_results(table, plan.names.size());
    report_timing(runs, static_cast<double>(runs_done_ns - start_ns) / 1e6,
                  static_cast<double>(now_ns() - runs_done_ns) / 1e6);
    return std::move(table[0].state);
}

}  // namespace

DatasetProfile profile_text_files(const TextFilesJob& job, bool is_sampled, int64_t sample_size, bool correlate) {
    return text_files_state(job, is_sampled, sample_size, correlate).finalize();
}

ProfileState text_files_state(const TextFilesJob& job, bool is_sampled, int64_t sample_size, bool correlate) {
    if (job.paths.empty()) throw std::invalid_argument("no files to profile");
    const int64_t start_ns = now_ns();
    const TablePlan plan = plan_table(job);
    const size_t n = plan.names.size();
    std::vector<int32_t> type_hints(n, kTypeUnknown);
    if (!plan.abandoned) {
        for (size_t c = 0; c < n; ++c) type_hints[c] = decide_column_type(plan.votes[c]);
    }
    const bool too_wide_for_pairs = n > PAIR_LIST_COLUMN_LIMIT;
    const size_t files = static_cast<size_t>(
        std::count_if(plan.headers.begin(), plan.headers.end(), [](const auto& h) { return !h.empty(); }));

    ChunkReading how;
    how.options = &job.options;
    how.skip_pairs = too_wide_for_pairs || pre_skip_pairs(type_hints, correlate);
    how.sample_rows = is_sampled ? std::max<int64_t>(1, sample_size / static_cast<int64_t>(files)) : 0;
    how.counter = job.counter;
    // One table's budget for exact sets, split over its columns; each file's
    // chunks get the column's share, and the merged state keeps it.
    how.column_set_budget = TABLE_SET_BYTE_BUDGET / n;

    const unsigned threads = default_thread_count();
    ProfileState state;
    state.table = runs_fit(job, plan, is_sampled, threads) ? read_in_runs(plan, job.paths, how, type_hints, threads)
                                                           : read_file_by_file(job, plan, how, type_hints);
    state.table.settle_meanings();
    TableSource& source = state.source;
    source.path = job.paths.front();
    source.is_sampled = is_sampled;
    source.correlate = correlate && !too_wide_for_pairs;
    source.scan_time_ms = static_cast<double>(now_ns() - start_ns) / 1e6;
    source.delimiter = std::string(1, static_cast<char>(job.options.delimiter));
    state.file_name = file_name_from_path(job.paths.front());
    state.null_words = job.options.null_words;
    return state;
}

}  // namespace quarn

#include "driver/text_file_read.hpp"

#include <algorithm>
#include <future>
#include <string>
#include <utility>

#include "driver/chunk_plan.hpp"
#include "driver/worker_pool.hpp"
#include "text_input/chunk_worker.hpp"
#include "text_input/file_probe.hpp"

namespace quarn {

namespace {

constexpr int64_t kSingleChunkBelow = 16384;  // bytes

unsigned choose_thread_count(int64_t file_size) {
    if (file_size < kSingleChunkBelow) return 1;
    return default_thread_count();
}

void probe_and_map(const ProfileOptions& options, TextFile& out) {
    FileProbe probe(out.path, options);
    probe.refuse_wide_text = true;
    probe.probe_descriptor(out.file.fd);
    if (!probe.in_memory) {
        throw std::runtime_error("ProfileBuilder::build: mmap failed to open file: " + out.path);
    }
    out.names = probe.column_names;
    out.mapping = std::move(probe.mapping);
    probe.release();
    if (out.names.empty() && !options.has_header) {
        out.names = headerless_column_names(out.mapping.data, out.mapping.size, options.delimiter);
    }
    if (out.names.empty()) throw std::runtime_error("[quarn] No columns found in: " + out.path);
}

// Throws the failure of the first entry from `first` on that did not finish.
void check_entries(const std::vector<WorkerResult>& table, size_t first) {
    for (size_t k = first; k < table.size(); ++k) {
        const WorkerResult& entry = table[k];
        if (!entry.ok) {
            throw std::runtime_error(
                "ProfileBuilder::build: " +
                (!entry.error.empty()
                     ? entry.error
                     : "worker thread " + std::to_string(k - first) +
                           " failed to open its chunk of the file \u2014 aborting to avoid producing "
                           "incorrect statistics from partial data."));
        }
    }
}

// The first file of each run and, last, the file count: run k is files
// [cuts[k], cuts[k + 1]). Each cut is the file boundary closest to its even
// share of the bytes; a run holds at least one file.
std::vector<size_t> run_cuts(const std::vector<int64_t>& sizes, size_t runs) {
    const size_t files = sizes.size();
    runs = std::max<size_t>(1, std::min(runs, files));
    long double total = 0;
    for (int64_t size : sizes) total += static_cast<long double>(size);
    std::vector<size_t> cuts{0};
    long double before = 0;  // bytes of the files before file i
    size_t i = 0;
    for (size_t k = 1; k < runs; ++k) {
        const long double target = total * static_cast<long double>(k) / static_cast<long double>(runs);
        // Past the previous cut, and leaving a file for every run still to come.
        size_t cut = cuts.back() + 1;
        for (; i < cut; ++i) before += static_cast<long double>(sizes[i]);
        while (cut < files - (runs - k) && before + static_cast<long double>(sizes[cut]) / 2 <= target) {
            before += static_cast<long double>(sizes[cut]);
            ++cut;
            i = cut;
        }
        cuts.push_back(cut);
    }
    cuts.push_back(files);
    return cuts;
}

// One run's files, one after the other, into entry `index` of `table`. A
// file that cannot be read gives the message to raise (naming it), and the
// files after it are not read; lack of memory escapes to the task's handle.
std::string read_run(const std::vector<std::string>& paths, size_t begin, size_t end,
                     const std::vector<std::string>& names, const ChunkReading& how, size_t set_budget,
                     std::vector<WorkerResult>& table, size_t index) {
    try {
        for (size_t i = begin; i < end; ++i) {
            TextFile text;
            open_text_file(paths[i], *how.options, text);
            reading_checked(text, [&] {
                if (text.names != names) throw std::runtime_error(changed_file_message(text.path));
                const ProfileOptions& options = *how.options;
                ChunkTask task;
                task.options = &options;
                task.chunk_index = static_cast<uint32_t>(index);
                task.data = text.mapping.data;
                task.total = text.mapping.size;
                task.start = 0;
                task.end = text.mapping.size;
                task.format = detect_record_format(text.mapping.data, text.mapping.size, options.delimiter,
                                                   options.quote_char, options.escape_char);
                task.skip_header = options.has_header;
                task.names = &text.names;
                task.type_hints = how.type_hints;
                task.results = &table;
                task.skip_pairs = how.skip_pairs;
                task.bytes_done = how.counter != nullptr ? &how.counter->bytes_done : nullptr;
                task.exact_set_budget = set_budget;
                task.continues = i != begin;
                profile_chunk(task);
                if (text.mapping.faulted() || text.file.shrunk_below(static_cast<int64_t>(text.mapping.size))) {
                    throw std::runtime_error(changed_file_message(text.path));
                }
            });
            if (!table[index].ok) return {};
        }
    } catch (const std::runtime_error& e) {
        table[index].ok = false;
        return e.what();
    }
    return {};
}

}  // namespace

void open_text_file(const std::string& path, const ProfileOptions& options, TextFile& out) {
    out.path = path;
    // One open file for every read: the probe, the header and the mapping,
    // so a file renamed over the path meanwhile cannot mix into the profile.
    open_regular_file(path, out.file);
    probe_text_file(options, out);
}

void probe_text_file(const ProfileOptions& options, TextFile& out) {
    reading_checked(out, [&] { probe_and_map(options, out); });
}

size_t read_file_chunks(const TextFile& text, const ChunkReading& how, std::vector<WorkerResult>& table) {
    const char* data = text.mapping.data;
    const uint64_t size = text.mapping.size;
    const ProfileOptions& options = *how.options;
    const unsigned threads = choose_thread_count(static_cast<int64_t>(size));
    const RecordFormat format = detect_record_format(data, size, options.delimiter,
                                                     options.quote_char, options.escape_char);
    const ChunkPlan plan = plan_chunks(data, size, threads, format);

    const size_t chunks = plan.chunk_starts.size();
    const size_t first = table.size();
    table.resize(first + chunks);
    ready_worker_pool(chunks);
    // Every chunk takes at least one record: a sample smaller than the chunk
    // count must not round down to 0, which means no limit.
    const int64_t row_limit =
        how.sample_rows > 0 ? std::max<int64_t>(1, how.sample_rows / static_cast<int64_t>(chunks)) : 0;
    // The column's budget for exact sets, split over the chunks.
    const size_t set_budget = how.column_set_budget / chunks;
    std::vector<std::future<void>> handles;
    handles.reserve(chunks);
    try {
        for (size_t k = 0; k < chunks; ++k) {
            ChunkTask task;
            task.options = &options;
            task.chunk_index = static_cast<uint32_t>(first + k);
            task.data = data;
            task.total = size;
            task.start = plan.chunk_starts[k];
            task.end = plan.chunk_ends[k];
            task.format = format;
            task.skip_header = k == 0 && options.has_header;
            task.names = &text.names;
            task.type_hints = how.type_hints;
            task.results = &table;
            task.row_limit = row_limit;
            task.skip_pairs = how.skip_pairs;
            task.bytes_done = how.counter != nullptr ? &how.counter->bytes_done : nullptr;
            task.exact_set_budget = set_budget;
            task.given_up_sets = how.given_up_sets;
            handles.push_back(submit_to_worker_pool([task] { profile_chunk(task); }));
        }
    } catch (...) {
        // Queued tasks point into this frame: let them end before it unwinds.
        for (auto& handle : handles) handle.wait();
        throw;
    }
    // A task's own exception is not re-raised: its outcome is its entry.
    for (auto& handle : handles) handle.wait();
    // A file truncated meanwhile reads as zeros past its new end: refuse the result.
    if (text.mapping.faulted() || text.file.shrunk_below(static_cast<int64_t>(size))) {
        throw std::runtime_error(changed_file_message(text.path));
    }
    check_entries(table, first);
    return chunks;
}

size_t read_file_runs(const std::vector<std::string>& paths, const std::vector<int64_t>& sizes,
                      const std::vector<std::string>& names, size_t runs, const ChunkReading& how,
                      std::vector<WorkerResult>& table) {
    const std::vector<size_t> cuts = run_cuts(sizes, runs);
    runs = cuts.size() - 1;
    const size_t first = table.size();
    table.resize(first + runs);
    std::vector<std::string> errors(runs);
    // Each run is one chunk of the table: the column's budget is split over the runs.
    const size_t set_budget = how.column_set_budget / runs;
    ready_worker_pool(runs);
    std::vector<std::future<void>> handles;
    handles.reserve(runs);
    try {
        for (size_t k = 0; k < runs; ++k) {
            handles.push_back(submit_to_worker_pool([&, k] {
                errors[k] = read_run(paths, cuts[k], cuts[k + 1], names, how, set_budget, table, first + k);
            }));
        }
    } catch (...) {
        // Queued tasks point into this frame: let them end before it unwinds.
        for (auto& handle : handles) handle.wait();
        throw;
    }
    for (auto& handle : handles) handle.wait();
    for (const std::string& error : errors) {
        if (!error.empty()) throw std::runtime_error(error);
    }
    check_entries(table, first);
    return runs;
}

}  // namespace quarn

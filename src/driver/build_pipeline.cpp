#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include "correlation/correlation_report.hpp"
#include "driver/chunk_plan.hpp"
#include "driver/merge_phase.hpp"
#include "driver/profile_builder.hpp"
#include "driver/worker_pool.hpp"
#include "text_input/chunk_worker.hpp"
#include "text_input/file_probe.hpp"
#include "text_input/mapped_file.hpp"
#include "text_input/open_file.hpp"
#include "text_input/type_inference.hpp"

namespace quarn {

namespace {

constexpr int64_t kSingleChunkBelow = 16384;  // bytes

int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

unsigned choose_thread_count(int64_t file_size) {
    if (file_size < kSingleChunkBelow) return 1;
    return default_thread_count();
}

}  // namespace

DatasetProfile ProfileBuilder::build(bool is_sampled, int64_t sample_size, bool correlate) {
    const int64_t start_ns = now_ns();
    // One open file for every read: the probe, the header and the mapping,
    // so a file renamed over the path meanwhile cannot mix into the profile.
    OpenFile file;
    open_regular_file(path, file);
    try {
        return build_open(file, start_ns, is_sampled, sample_size, correlate);
    } catch (const std::runtime_error&) {
        // Whatever failed, a file that changed meanwhile is the reason to give.
        if (file.shrunk_below(file.size)) throw std::runtime_error(changed_file_message(path));
        throw;
    }
}

DatasetProfile ProfileBuilder::build_open(const OpenFile& file, int64_t start_ns, bool is_sampled,
                                          int64_t sample_size, bool correlate) {
    std::vector<std::string> names;
    MappedFile mapping(path);
    {
        FileProbe probe(path, options);
        probe.refuse_wide_text = true;
        probe.probe_descriptor(file.fd);
        if (!probe.in_memory) {
            throw std::runtime_error("ProfileBuilder::build: mmap failed to open file: " + path);
        }
        names = probe.column_names;
        mapping = std::move(probe.mapping);
        probe.release();
    }
    const char* data = mapping.data;
    const uint64_t size = mapping.size;
    if (names.empty() && !options.has_header) names = headerless_column_names(data, size, options.delimiter);
    if (names.empty()) throw std::runtime_error("[quarn] No columns found in: " + path);

    const unsigned threads = choose_thread_count(static_cast<int64_t>(size));
    const RecordFormat format = detect_record_format(data, size, options.delimiter,
                                                     options.quote_char, options.escape_char);
    const ChunkPlan plan = plan_chunks(data, size, threads, format);

    const std::vector<int32_t> type_hints = infer_column_types(data, size, options, names.size());
    // A table too wide for pair records is profiled without them, even when
    // correlate asks for them; the profile then reports correlation_skipped.
    const bool too_wide_for_pairs = names.size() > PAIR_LIST_COLUMN_LIMIT;
    const bool skip_pairs = too_wide_for_pairs || pre_skip_pairs(type_hints, correlate);

    const size_t chunks = plan.chunk_starts.size();
    std::vector<WorkerResult> table(chunks);
    ready_worker_pool(chunks);
    // Every chunk takes at least one record: a sample smaller than the chunk
    // count must not round down to 0, which means no limit. The entry has
    // refused a sampled call whose sample_size is not positive.
    const int64_t row_limit =
        is_sampled ? std::max<int64_t>(1, sample_size / static_cast<int64_t>(chunks)) : 0;

    // The table's budget for exact sets, split over its columns and chunks.
    const size_t set_budget = TABLE_SET_BYTE_BUDGET / (names.size() * chunks);
    std::vector<std::future<void>> handles;
    handles.reserve(chunks);
    try {
        for (size_t k = 0; k < chunks; ++k) {
            ChunkTask task;
            task.options = &options;
            task.chunk_index = static_cast<uint32_t>(k);
            task.data = data;
            task.total = size;
            task.start = plan.chunk_starts[k];
            task.end = plan.chunk_ends[k];
            task.format = format;
            task.skip_header = k == 0 && options.has_header;
            task.names = &names;
            task.type_hints = &type_hints;
            task.results = &table;
            task.row_limit = row_limit;
            task.skip_pairs = skip_pairs;
            task.bytes_done = counter != nullptr ? &counter->bytes_done : nullptr;
            task.exact_set_budget = set_budget;
            handles.push_back(submit_to_worker_pool([task] { profile_chunk(task); }));
        }
    } catch (...) {
        // Queued tasks point into this frame: let them end before it unwinds.
        for (auto& handle : handles) handle.wait();
        throw;
    }
    // A task's own exception is not re-raised: its outcome is its entry.
    for (auto& handle : handles) handle.wait();
    const int64_t chunks_done_ns = now_ns();
    // A file truncated meanwhile reads as zeros past its new end: refuse the result.
    if (mapping.faulted() || file.shrunk_below(static_cast<int64_t>(size))) {
        throw std::runtime_error(changed_file_message(path));
    }

    for (size_t k = 0; k < chunks; ++k) {
        const WorkerResult& entry = table[k];
        if (!entry.ok) {
            throw std::runtime_error(
                "ProfileBuilder::build: " +
                (!entry.error.empty()
                     ? entry.error
                     : "worker thread " + std::to_string(k) +
                           " failed to open its chunk of the file \u2014 aborting to avoid producing "
                           "incorrect statistics from partial data."));
        }
    }

    merge_chunk_results(table, names.size());
    const int64_t merge_done_ns = now_ns();

    const double chunk_ms = static_cast<double>(chunks_done_ns - start_ns) / 1e6;
    const double merge_ms = static_cast<double>(merge_done_ns - chunks_done_ns) / 1e6;
    if (std::getenv("QUARN_VERBOSE") != nullptr) {
        std::fprintf(stderr,
                     "[quarn info] Profiler timing: %d threads processed chunks in %.1f ms | Merge took %.1f ms\n",
                     static_cast<int>(chunks), chunk_ms, merge_ms);
    }
    TableSource source;
    source.path = path;
    source.is_sampled = is_sampled;
    source.correlate = correlate && !too_wide_for_pairs;
    source.scan_time_ms = chunk_ms + merge_ms;
    source.delimiter = std::string(1, static_cast<char>(options.delimiter));
    return table[0].state.finalize(source);
}

}  // namespace quarn

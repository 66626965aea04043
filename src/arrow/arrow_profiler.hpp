// Profiling a table handed over as Arrow record batches through the C Data
// Interface: one ArrowProfiler per table, consume_batch once per batch,
// finalize once for the DatasetProfile.
//
// Contract:
// - consume_batch checks, in order: not finalized; both pointers non-null;
//   the schema's, then the array's release callback set. A failure there
//   leaves both structures with the caller. Past those checks the profiler
//   owns the batch and releases it on every exit (array, then schema), also
//   when a later check fails.
// - The first accepted batch fixes the column layout (names, formats, type
//   codes) and creates the per-column state; every later batch must match it.
//   Every check runs before any value is read, so a rejected batch changes
//   nothing (a rejected first batch leaves the profiler new).
// - finalize computes the profile once and keeps it; later calls return a
//   copy. No batch is accepted afterwards.
// - No locking and no threads: the caller serializes calls (the Python
//   binding holds the interpreter lock). No pointer into a batch is kept.
//   Profilers that read parts of one table on threads at once (each its own
//   copy) share their unsupported-format warnings through shared_warnings.
// - Copying copies the whole state deep. There is no separate move: moving a
//   profiler copies it, and the source stays usable.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "arrow/c_data_interface.hpp"
#include "arrow/column_decoder.hpp"
#include "arrow/pair_blocks.hpp"
#include "common/null_words.hpp"
#include "correlation/correlation_report.hpp"
#include "correlation/pair_state.hpp"
#include "results/records.hpp"
#include "profile/profile_state.hpp"
#include "profile/table_state.hpp"
#include "stats/row_hash.hpp"

namespace quarn {

// Widest first batch for which pair statistics are kept (499 500 pairs).
constexpr size_t ARROW_PAIR_COLUMN_LIMIT = PAIR_LIST_COLUMN_LIMIT;

// The formats warned about for one table read by several profilers on
// threads at once: each format is warned about once for the table.
struct SharedFormatWarnings {
    std::mutex mutex;                        // guards formats
    std::unordered_set<std::string> formats; // formats already warned about
};

class ArrowProfiler {
public:
    std::string file_name;                          // becomes file_path and file_name of the result
    int64_t total_rows;                             // becomes num_rows of the result, unchecked
    bool count_rows = false;                        // num_rows is the rows consumed instead of total_rows
    bool schema_initialized = false;                // the first batch set up the columns
    bool finalized = false;                         // finalize ran; no more batches
    DatasetProfile cached_profile;                  // what finalize returns after its first call
    TableState state;                               // a state per column (named and typed), the pairs, the rows
    std::vector<std::string> formats;               // each column's Arrow format, as first seen
    std::unordered_set<std::string> warned_formats; // formats already warned about
    SharedFormatWarnings* shared_warnings = nullptr; // when set, used instead of warned_formats; not owned
    NullWords null_words{false, {}, 0};             // texts read as null; none by default
    BlockScratch block_scratch;                     // the decoder's block arrays, allocated at the first read
    PairBlocks pair_blocks;                         // the pair columns' block buffers, set up by the first batch
    std::vector<uint64_t> row_seeds;                // each column's row-hash seed, set up by the first batch
    std::vector<RowHash> row_hashes;                // the batch's row hashes, summed a column at a time

    ArrowProfiler(std::string file_name_, int64_t total_rows_, bool count_rows_ = false)
        : file_name(std::move(file_name_)), total_rows(total_rows_), count_rows(count_rows_) {}

    // Declaring the copy operations suppresses the implicit moves, so a move
    // is a deep copy and never leaves an emptied profiler behind.
    ArrowProfiler(const ArrowProfiler&) = default;
    ArrowProfiler& operator=(const ArrowProfiler&) = default;

    // Checks, takes over, reads and releases one batch (see the contract).
    // Throws std::runtime_error with the check's message.
    void consume_batch(ArrowSchema* schema, ArrowArray* array);

    // Checks a batch's structure and, when no batch has been accepted yet,
    // fixes the column layout from it, as consume_batch does, without taking
    // the batch or reading a value. Throws consume_batch's messages; a
    // refused batch leaves the profiler as it was.
    void prepare_layout(const ArrowSchema& schema, const ArrowArray& array);

    // The profile of everything consumed; computed once, then copied.
    [[nodiscard]] DatasetProfile finalize();

    // The state of everything consumed so far, which finalizes into the
    // profile finalize() would give, copied out (more batches may follow).
    // Throws std::runtime_error once finalize has run (it releases the pairs).
    [[nodiscard]] ProfileState profile_state() const;
};

// The checks before a batch is taken, in consume_batch's order: not
// finalized, both pointers set, then the schema's and the array's release
// callbacks set. Throws std::runtime_error with consume_batch's message;
// the batch stays with the caller.
void check_handover(bool finalized, const ArrowSchema* schema, const ArrowArray* array);

}  // namespace quarn

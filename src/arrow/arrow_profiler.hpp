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
// - Copying copies the whole state deep. There is no separate move: moving a
//   profiler copies it, and the source stays usable.
#pragma once

#include <cstdint>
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
#include "profile/table_state.hpp"

namespace quarn {

// Widest first batch for which pair statistics are kept (499 500 pairs).
constexpr size_t ARROW_PAIR_COLUMN_LIMIT = PAIR_LIST_COLUMN_LIMIT;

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
    NullWords null_words{false, {}, 0};             // texts read as null; none by default
    BlockScratch block_scratch;                     // the decoder's block arrays, allocated at the first read
    PairBlocks pair_blocks;                         // the pair columns' block buffers, set up by the first batch

    ArrowProfiler(std::string file_name_, int64_t total_rows_, bool count_rows_ = false)
        : file_name(std::move(file_name_)), total_rows(total_rows_), count_rows(count_rows_) {}

    // Declaring the copy operations suppresses the implicit moves, so a move
    // is a deep copy and never leaves an emptied profiler behind.
    ArrowProfiler(const ArrowProfiler&) = default;
    ArrowProfiler& operator=(const ArrowProfiler&) = default;

    // Checks, takes over, reads and releases one batch (see the contract).
    // Throws std::runtime_error with the check's message.
    void consume_batch(ArrowSchema* schema, ArrowArray* array);

    // The profile of everything consumed; computed once, then copied.
    [[nodiscard]] DatasetProfile finalize();
};

}  // namespace quarn

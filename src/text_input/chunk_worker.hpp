// The body of one chunk task: profiles the records that begin in one byte
// range of the shared mapping into the chunk's own WorkerResult entry.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/profile_options.hpp"
#include "text_input/record_walker.hpp"
#include "text_input/worker_result.hpp"

namespace quarn {

// Records a chunk reads before it feeds them to the statistics, column by
// column (the default of ChunkTask::block_rows).
constexpr size_t kChunkBlockRows = 4096;
// Fields a block holds at most: a table of many columns reads fewer records
// at a time, so that a block's views and scratch stay about a megabyte.
constexpr size_t kChunkBlockFields = size_t{1} << 16;
// Bytes of the file a block reads no further than (its last record ends past
// them): a block of long records still fits in the cache while its columns
// are read, and the progress counter moves about once per block.
constexpr uint64_t kChunkBlockBytes = uint64_t{1} << 20;

// Everything a chunk task reads; shared read-only between the tasks, except
// entry chunk_index of results, which only this task writes.
struct ChunkTask {
    const ProfileOptions* options = nullptr;            // null_value
    uint32_t chunk_index = 0;                           // k: the entry of results to fill
    const char* data = nullptr;                         // first byte of the mapping
    uint64_t total = 0;                                 // mapped length
    uint64_t start = 0;                                 // chunk start offset
    uint64_t end = 0;                                   // chunk end offset (exclusive)
    RecordFormat format;                                // delimiter, quote, escape and line ends
    bool skip_header = false;                           // the first record is the header
    const std::vector<std::string>* names = nullptr;    // column names
    const std::vector<int32_t>* type_hints = nullptr;   // one type code per column
    std::vector<WorkerResult>* results = nullptr;       // the table, sized before any task runs
    int64_t row_limit = 0;                              // stop after this many rows; <= 0: no limit
    bool skip_pairs = false;                            // keep no pair statistics
    std::atomic<uint64_t>* bytes_done = nullptr;        // advanced as the range is read; may be null
    size_t exact_set_budget = SIZE_MAX;                 // bytes the exact sets of one column may hold here
    // Per column, the kinds of exact sets (DistinctValues::give_up) the rows
    // before this file's gave up (many files read as one table): given up here
    // from the start. Null: none.
    const std::vector<uint8_t>* given_up_sets = nullptr;
    size_t block_rows = kChunkBlockRows;                // records read and fed as one block, at most
    // The entry already holds the state of the ranges read before this one
    // (the earlier files of a run of files one task reads): the rows of this
    // range follow them in that state, whose column types stand as they are.
    // Only the range (data, total, start, end, format, skip_header) and
    // bytes_done are taken from this task then.
    bool continues = false;
};

// Profiles one chunk, a block of records at a time: each column's fields of
// the block are read under the column's type in one loop and fed to the
// column's state, and the numbers gather into the blocks of the pair
// statistics. A column without a type takes the type of its first non-null
// field in the chunk, wherever that lies in a block. `start` is 0 or a cut of
// plan_chunks, so a record begins there. Records begin inside [start, end);
// the last one may run past end. Sets ok when the range (or the row limit) is
// done; on a record over 64 MiB sets error and leaves ok false. Exceptions
// (lack of memory) escape to the task's completion handle with ok false. A
// finished range adds end - start to bytes_done in all, in steps of about a
// megabyte. With `continues`, a range that fails leaves ok false, whatever
// the ranges before it did.
void profile_chunk(const ChunkTask& task);

}  // namespace quarn

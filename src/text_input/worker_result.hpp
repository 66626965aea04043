// What one chunk task of a build produces.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "profile/table_state.hpp"

namespace quarn {

// PERF NOTE: each chunk task writes its own entry of the shared table all
// the time (its row count, once per row) while the other tasks read theirs and
// their own task records, which the heap may place anywhere beside the table.
// An entry that owns whole, aligned cache lines (two: the adjacent-line
// prefetcher moves lines in pairs) shares none of them, so no task's writes
// evict another task's reads. Without it a profile took 1.45 times as long
// in some heap layouts, decided by nothing more than the length of the path.
struct alignas(128) WorkerResult {
    TableState state;                             // the chunk's column states, pairs and data records
    bool ok = false;                              // the chunk finished its work
    std::string error;                            // the chunk's own failure text, if any
};

}  // namespace quarn

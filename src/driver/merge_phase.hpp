// Folding the chunk results of a build into chunk 0, column by column.
#pragma once

#include <cstddef>
#include <vector>

#include "text_input/worker_result.hpp"

namespace quarn {

// Merges the table states of chunks 1.. into entry 0's in ascending chunk
// order: each column's states (wide tables split into column ranges run on
// the calling thread's worker pool, made ready with at least table.size()
// threads), then the pairs and row counts. A merged chunk's column states
// are released as soon as they are merged. Throws std::runtime_error
// (std::bad_alloc for lack of memory) when a merge task failed; entry 0 is
// then unusable.
void merge_chunk_results(std::vector<WorkerResult>& table, size_t n_columns);

}  // namespace quarn

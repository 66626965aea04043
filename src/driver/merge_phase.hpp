// Folding the chunk results of a build into chunk 0, column by column.
#pragma once

#include <cstddef>
#include <vector>

#include "text_input/worker_result.hpp"

namespace quarn {

// Merges every chunk's accumulator and sketch of each column into entry 0 in
// ascending chunk order and finalizes each column once. Wide tables are split
// into column ranges run on the calling thread's worker pool (made ready with
// at least table.size() threads). Throws std::runtime_error (std::bad_alloc
// for lack of memory) when a merge task failed; entry 0 is then unusable.
void merge_chunk_results(std::vector<WorkerResult>& table, size_t n_columns);

// Merges the pair states of chunks 1.. into chunk 0's, in chunk order.
void merge_chunk_pairs(std::vector<WorkerResult>& table);

}  // namespace quarn

// Cutting a mapped file into chunks that end on record boundaries.
#pragma once

#include <cstdint>
#include <vector>

#include "text_input/record_walker.hpp"

namespace quarn {

struct ChunkPlan {
    std::vector<uint64_t> chunk_starts;  // byte offset where chunk k begins
    std::vector<uint64_t> chunk_ends;    // byte offset where chunk k ends (exclusive)
};

// Plans at most `threads` chunks of about size / threads bytes. Walking the
// records from the file's first record, a chunk ends just past the first line
// end outside quotes at or after its target; the first target is
// size / threads, each later one that far past the previous cut. A file with
// fewer line ends yields fewer chunks; one chunk when the data is empty or
// threads is 1. Quoted line breaks are inside records like any other byte.
//
// plan_chunks finds the same cuts as plan_chunks_serial without a serial walk:
// each thread walks its own share of the file from both states a line end
// can leave (record start, inside quotes), and the end states are chained
// share by share. Formats whose states cannot be settled that way
// (is_irregular_format) are planned serially.
[[nodiscard]] ChunkPlan plan_chunks(const char* data, uint64_t size, unsigned threads,
                                    const RecordFormat& format);

// The same plan from one walk over the whole file, on the calling thread.
[[nodiscard]] ChunkPlan plan_chunks_serial(const char* data, uint64_t size, unsigned threads,
                                           const RecordFormat& format);

}  // namespace quarn

// Cutting a mapped file into chunks that end on record boundaries.
#pragma once

#include <cstdint>
#include <vector>

namespace quarn {

struct ChunkPlan {
    std::vector<uint64_t> chunk_starts;  // byte offset where chunk k begins
    std::vector<uint64_t> chunk_ends;    // byte offset where chunk k ends (exclusive)
    bool quoted_newlines = false;        // a quoted field holds an LF: the file is one chunk
};

// Plans at most `threads` chunks of about size / threads bytes, each after
// the first beginning just past an LF outside quotes. One chunk when the data
// is empty or threads is 1, and when any quoted field anywhere contains an LF
// (then quoted_newlines is set). `escape` 0 means no escape byte.
[[nodiscard]] ChunkPlan plan_chunks(const char* data, uint64_t size, unsigned threads,
                                    uint8_t quote, uint8_t escape);

}  // namespace quarn

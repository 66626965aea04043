#include "driver/chunk_plan.hpp"

#include <algorithm>
#include <cstring>

namespace quarn {

namespace {

ChunkPlan single_chunk(uint64_t size, bool quoted_newlines) {
    ChunkPlan plan;
    plan.chunk_starts = {0};
    plan.chunk_ends = {size};
    plan.quoted_newlines = quoted_newlines;
    return plan;
}

// The next position of one byte value at or after a moving scan position.
// PERF NOTE: the plan reads the whole file before any chunk starts. Each
// cursor searches forward with memchr and keeps its hit until the scan has
// passed it, so every byte value is searched for once over the file, not
// once per line.
struct ByteCursor {
    const char* data;
    uint64_t n;
    char value;
    uint64_t hit = 0;
    bool searched = false;

    uint64_t next(uint64_t p) {
        if (!searched || hit < p) {
            const void* found = p < n ? std::memchr(data + p, value, n - p) : nullptr;
            hit = found ? static_cast<uint64_t>(static_cast<const char*>(found) - data) : n;
            searched = true;
        }
        return hit;
    }
};

}  // namespace

ChunkPlan plan_chunks(const char* data, uint64_t n, unsigned threads, uint8_t quote_byte,
                      uint8_t escape_byte) {
    if (n == 0 || data == nullptr || threads <= 1) return single_chunk(n, false);

    const uint64_t t = threads;
    const uint64_t s = n < t ? 1 : n / t;
    const char q = static_cast<char>(quote_byte);
    const char e = static_cast<char>(escape_byte);
    std::vector<uint64_t> bounds{0};
    uint64_t next_target = s;
    uint64_t p = 0;
    ByteCursor quotes{data, n, q};
    ByteCursor line_ends{data, n, '\n'};
    ByteCursor escapes{data, n, e};
    while (p < n) {
        // Outside quotes only a quote byte or a line end matters.
        p = std::min(quotes.next(p), line_ends.next(p));
        if (p >= n) break;
        if (data[p] != q) {
            if (p >= next_target && bounds.size() < t) {
                bounds.push_back(p + 1);
                next_target = p + 1 + s;
            }
            ++p;
            continue;
        }
        // An opening quote: walk the quoted field. The escape test comes
        // first, so an escape byte is never taken as a quote or a line end.
        ++p;
        while (true) {
            uint64_t stop = std::min(quotes.next(p), line_ends.next(p));
            if (escape_byte != 0) stop = std::min(stop, escapes.next(p));
            if (stop >= n) {
                p = n;  // the quote never closes
                break;
            }
            p = stop;
            if (escape_byte != 0 && data[p] == e) {
                if (p + 1 < n && data[p + 1] == '\n') return single_chunk(n, true);
                p += p + 1 < n ? 2 : 1;
            } else if (data[p] == q) {
                if (p + 1 < n && data[p + 1] == q) {
                    p += 2;
                } else {
                    ++p;
                    break;
                }
            } else {
                return single_chunk(n, true);  // a line end inside quotes
            }
        }
    }
    bounds.push_back(n);

    ChunkPlan plan;
    for (size_t i = 0; i + 1 < bounds.size(); ++i) {
        plan.chunk_starts.push_back(bounds[i]);
        plan.chunk_ends.push_back(bounds[i + 1]);
    }
    return plan;
}

}  // namespace quarn

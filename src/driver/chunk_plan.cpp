#include "driver/chunk_plan.hpp"

#include <algorithm>
#include <cstring>
#include <thread>

namespace quarn {

namespace {

ChunkPlan plan_from_bounds(std::vector<uint64_t> bounds, uint64_t size) {
    bounds.push_back(size);
    ChunkPlan plan;
    for (size_t i = 0; i + 1 < bounds.size(); ++i) {
        plan.chunk_starts.push_back(bounds[i]);
        plan.chunk_ends.push_back(bounds[i + 1]);
    }
    return plan;
}

// The first byte at or after `from` that can end a record in this format, or size.
uint64_t next_line_end_byte(const char* data, uint64_t size, uint64_t from,
                            const RecordFormat& format) {
    if (from >= size) return size;
    const char* begin = data + from;
    const auto* lf = static_cast<const char*>(std::memchr(begin, '\n', size - from));
    uint64_t at = lf != nullptr ? static_cast<uint64_t>(lf - data) : size;
    if (format.cr_ends_records) {
        const auto* cr = static_cast<const char*>(std::memchr(begin, '\r', at - from));
        if (cr != nullptr) at = static_cast<uint64_t>(cr - data);
    }
    return at;
}

}  // namespace

ChunkPlan plan_chunks_serial(const char* data, uint64_t n, unsigned threads,
                             const RecordFormat& format) {
    if (n == 0 || data == nullptr || threads <= 1) return plan_from_bounds({0}, n);
    const uint64_t t = threads;
    const uint64_t s = n < t ? 1 : n / t;
    std::vector<uint64_t> bounds{0};
    uint64_t target = s;
    RecordReader reader = make_record_reader(data, n, format);
    uint64_t p = first_record_offset(data, n);
    while (p < n && bounds.size() < t) {
        const RecordEnd r = next_record(reader, p, n);
        if (!r.found) break;
        if (r.next - 1 >= target) {
            bounds.push_back(r.next);
            target = r.next + s;
        }
        p = r.next;
    }
    return plan_from_bounds(std::move(bounds), n);
}

ChunkPlan plan_chunks(const char* data, uint64_t n, unsigned threads, const RecordFormat& format) {
    if (n == 0 || data == nullptr || threads <= 1) return plan_from_bounds({0}, n);
    if (is_irregular_format(format)) return plan_chunks_serial(data, n, threads, format);
    const uint64_t t = threads;
    const uint64_t s = n < t ? 1 : n / t;

    // Share j begins just past the first line-end byte at or after j * s
    // (share 0 at the first record) and ends where share j + 1 begins.
    std::vector<uint64_t> line_end(t + 1, n);  // first line-end byte at or after j * s
    std::vector<uint64_t> share_start(t + 1, n);
    std::vector<WalkEnds> ends(t);  // where a walk of each share stands at its end, by the state it began in
    auto settle_share = [&](uint64_t j) {
        if (j > 0) {
            line_end[j] = next_line_end_byte(data, n, j * s, format);
            share_start[j] = std::min(line_end[j] + 1, n);
        }
        const uint64_t next_line_end = j + 1 < t ? next_line_end_byte(data, n, (j + 1) * s, format) : n;
        const uint64_t to = std::min(next_line_end + 1, n);
        const uint64_t from = j > 0 ? share_start[j] : first_record_offset(data, n);
        RecordReader reader = make_record_reader(data, n, format);
        const uint64_t end = std::max(from, to);
        ends[j] = states_after(reader, from, end);
    };
    {
        std::vector<std::thread> helpers;
        helpers.reserve(t - 1);
        try {
            for (uint64_t j = 1; j < t; ++j) helpers.emplace_back(settle_share, j);
        } catch (...) {
            for (std::thread& h : helpers) h.join();
            throw;
        }
        settle_share(0);
        for (std::thread& h : helpers) h.join();
    }

    // Chain the shares: the true state where each share begins.
    std::vector<WalkState> state(t, WalkState::kRecordStart);
    for (uint64_t j = 1; j < t; ++j) {
        const WalkEnds& prev = ends[j - 1];
        state[j] = state[j - 1] == WalkState::kRecordStart ? prev.from_record_start : prev.from_quoted;
    }

    // The cuts, as the serial walk makes them: the first record end at or
    // after each target, walked from the nearest share start with a known state.
    std::vector<uint64_t> bounds{0};
    uint64_t target = s;
    RecordReader reader = make_record_reader(data, n, format);
    while (bounds.size() < t && target < n) {
        const uint64_t j = std::min(target / s, t - 1);
        if (line_end[j] >= n) break;  // no line end at or after j * s, nor after target
        uint64_t cut = 0;
        bool found = false;
        if (line_end[j] >= target && state[j] == WalkState::kRecordStart) {
            cut = share_start[j];  // the first line end at or after target ends a record
            found = true;
        } else {
            uint64_t p = share_start[j];
            WalkState st = state[j];
            while (p < n) {
                const RecordEnd r = next_record(reader, p, n, st);
                if (!r.found) break;
                if (r.next - 1 >= target) {
                    cut = r.next;
                    found = true;
                    break;
                }
                p = r.next;
                st = WalkState::kRecordStart;
            }
        }
        if (!found) break;
        bounds.push_back(cut);
        target = cut + s;
    }
    return plan_from_bounds(std::move(bounds), n);
}

}  // namespace quarn

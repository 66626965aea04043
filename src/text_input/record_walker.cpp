#include "text_input/record_walker.hpp"

#include "text_input/scanner.hpp"

namespace quarn {

namespace {

constexpr uint8_t kLf = 10;
constexpr uint8_t kCr = 13;

inline uint8_t byte_at(const char* data, uint64_t i) noexcept {
    return static_cast<uint8_t>(data[i]);
}

inline bool is_line_end_byte(uint8_t c) noexcept { return c == kLf || c == kCr; }

}  // namespace

RecordFormat make_record_format(uint8_t delimiter, uint8_t quote, uint8_t escape,
                                bool cr_ends_records) noexcept {
    return {delimiter, quote, effective_escape(quote, escape), cr_ends_records};
}

bool is_irregular_format(const RecordFormat& format) noexcept {
    return is_line_end_byte(format.delimiter) || is_line_end_byte(format.quote) ||
           is_line_end_byte(format.escape) || format.delimiter == format.quote;
}

uint64_t first_record_offset(const char* data, uint64_t total) noexcept {
    return total > 2 && byte_at(data, 0) == 0xEF && byte_at(data, 1) == 0xBB &&
                   byte_at(data, 2) == 0xBF
               ? 3
               : 0;
}

bool ends_records_at_cr(const char* data, uint64_t total, uint64_t start, uint8_t delimiter,
                        uint8_t quote, uint8_t escape) noexcept {
    const RecordFormat either = make_record_format(delimiter, quote, escape, true);
    bool too_long = false;  // refused later, whatever its line end
    const RecordEnd first = next_record_within_limit(data, total, start, either, too_long);
    if (too_long || !first.found) return false;
    const uint64_t at = first.content_end;  // the line-end byte
    return byte_at(data, at) == kCr && (at + 1 == total || byte_at(data, at + 1) != kLf);
}

RecordFormat detect_record_format(const char* data, uint64_t total, uint8_t delimiter,
                                  uint8_t quote, uint8_t escape) noexcept {
    const bool cr = ends_records_at_cr(data, total, first_record_offset(data, total), delimiter,
                                       quote, escape);
    return make_record_format(delimiter, quote, escape, cr);
}

// PERF NOTE: outside quotes only quotes and line ends can matter, and inside
// quotes only quotes and escapes, so the finder skips every other byte; a
// quote outside quotes is looked at once, with the byte before it.
RecordEnd next_record(const char* data, uint64_t total, uint64_t pos, uint64_t limit,
                      const RecordFormat& format, WalkState state) noexcept {
    const uint8_t quote = format.quote;
    const uint8_t escape = format.escape;
    const uint8_t inner_second = escape != 0 ? escape : quote;
    const size_t n = static_cast<size_t>(limit);
    uint64_t p = pos;
    bool quoted = state == WalkState::kQuoted;
    if (!quoted && p < limit && byte_at(data, p) == quote) {
        quoted = true;  // a quote as the record's first byte
        ++p;
    }
    while (p < limit) {
        if (quoted) {
            p = find_special(data, n, static_cast<size_t>(p), quote, inner_second);
            if (p >= limit) break;
            const uint8_t c = byte_at(data, p);
            if (escape != 0 && c == escape) {
                p += 2;  // the escaped byte, whatever it is
            } else if (c == quote) {
                if (p + 1 < total && byte_at(data, p + 1) == quote) {
                    p += 2;  // a doubled quote
                } else {
                    quoted = false;
                    ++p;
                }
            } else {
                ++p;  // a line end inside quotes
            }
            continue;
        }
        p = find_special(data, n, static_cast<size_t>(p), quote, quote);
        if (p >= limit) break;
        const uint8_t c = byte_at(data, p);
        if (c == kLf || (c == kCr && format.cr_ends_records)) {
            uint64_t content_end = p;
            if (c == kLf && !format.cr_ends_records && p > pos && byte_at(data, p - 1) == kCr) {
                --content_end;
            }
            return {content_end, p + 1, true};
        }
        // A quote opens a field only as its first byte.
        if (c == quote && p > pos && byte_at(data, p - 1) == format.delimiter) quoted = true;
        ++p;
    }
    // A record that runs to the end of the data loses one final CR too.
    uint64_t content_end = limit;
    if (limit == total && !format.cr_ends_records && limit > pos && !quoted &&
        byte_at(data, limit - 1) == kCr) {
        --content_end;
    }
    return {content_end, limit, false};
}

RecordEnd next_record_within_limit(const char* data, uint64_t total, uint64_t pos,
                                   const RecordFormat& format, bool& too_long) noexcept {
    // Room for the longest record, a CR and its LF.
    const uint64_t limit = total - pos > kRecordByteLimit + 2 ? pos + kRecordByteLimit + 2 : total;
    const RecordEnd record = next_record(data, total, pos, limit, format);
    too_long = record.content_end - pos > kRecordByteLimit || (!record.found && limit < total);
    return record;
}

}  // namespace quarn

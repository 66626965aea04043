#include "text_input/record_walker.hpp"

#include <algorithm>
#include <cstring>

namespace quarn {

namespace {

constexpr uint8_t kLf = 10;
constexpr uint8_t kCr = 13;
constexpr uint64_t kBlock = 64;
constexpr size_t kMinScratch = 4096;

inline uint8_t byte_at(const char* data, uint64_t i) noexcept {
    return static_cast<uint8_t>(data[i]);
}

inline bool is_line_end_byte(uint8_t c) noexcept { return c == kLf || c == kCr; }

void load_block(RecordReader& r, uint64_t block) noexcept {
    r.block = block;
    if (block + kBlock <= r.total) {
        r.masks = r.kernel(r.data + block, r.bytes);
        return;
    }
    // PERF NOTE: only the last block of the data is copied, so the kernel
    // never reads past the end and every other block is read in place.
    char tail[kBlock] = {};
    const uint64_t have = r.total - block;
    std::memcpy(tail, r.data + block, static_cast<size_t>(have));
    r.masks = r.kernel(tail, r.bytes);
    const uint64_t keep = (uint64_t{1} << have) - 1;
    r.masks.outside &= keep;
    r.masks.inside &= keep;
}

// The first position at or after p and before limit whose byte is set in
// the outside (or inside) mask; limit when there is none.
template <bool kInside>
inline uint64_t next_structural(RecordReader& r, uint64_t p, uint64_t limit) noexcept {
    while (p < limit) {
        const uint64_t block = p & ~(kBlock - 1);
        if (block != r.block) load_block(r, block);
        const uint64_t mask = (kInside ? r.masks.inside : r.masks.outside) >> (p - block);
        if (mask != 0) {
            const uint64_t at = p + static_cast<uint64_t>(__builtin_ctzll(mask));
            return at < limit ? at : limit;
        }
        p = block + kBlock;
    }
    return limit;
}

// A walk that only looks for the record's end.
struct NoFields {
    void field(uint64_t, uint64_t, uint64_t, bool) noexcept {}
};

// A walk that writes the record's field views as it goes. A quoted field
// goes on past its closing quote when bytes follow that quote (its tail);
// without a tail the closing quote is left out, with one the field's bytes
// lie one after another in the data. A field that needs unescaping gets an
// empty view for now, filled by finish_fields once the record's size is known.
struct ViewFields {
    FieldList& fields;
    std::vector<PendingField>& pending;
    const char* data;
    uint64_t base;  // the record's first byte
    void field(uint64_t start, uint64_t end, uint64_t close, bool unescape) {
        if (!unescape) {
            const uint64_t stop = close != UINT64_MAX && close + 1 == end ? close : end;
            fields.emplace_back(data + start, static_cast<size_t>(stop - start));
            return;
        }
        pending.push_back({static_cast<uint32_t>(fields.size()), static_cast<uint32_t>(start - base),
                           static_cast<uint32_t>(end - base),
                           close == UINT64_MAX ? kNoClose : static_cast<uint32_t>(close - base)});
        fields.emplace_back();
    }
};

// The one state machine of the record rules (record_walker.hpp), over the
// structural bytes only. Reports each field to the sink: its first byte
// (past an opening quote), its end, its closing quote (UINT64_MAX if none)
// and whether its quoted part needs unescaping.
template <class Sink>
RecordEnd walk(RecordReader& r, uint64_t pos, uint64_t limit, WalkState state, Sink& sink) {
    const char* data = r.data;
    const uint64_t total = r.total;
    const uint8_t quote = r.format.quote;
    const uint8_t escape = r.format.escape;
    const bool line_ends = r.bytes.line_ends;
    const bool cr_ends = r.format.cr_ends_records;
    uint64_t p = pos;
    uint64_t start = pos;           // the current field's first byte
    uint64_t close = UINT64_MAX;    // its closing quote
    bool unescape = false;          // its quoted part holds an escape or a doubled quote
    bool in_quote = state == WalkState::kQuoted;
    if (!in_quote && p < limit && byte_at(data, p) == quote) {
        in_quote = true;  // a quote as the record's first byte
        start = ++p;
    }
    for (;;) {
        if (in_quote) {
            const uint64_t q = next_structural<true>(r, p, limit);
            if (q >= limit) break;
            if (escape != 0 && byte_at(data, q) == escape) {
                unescape = true;
                p = q + 2;  // the escaped byte, whatever it is
            } else if (q + 1 < total && byte_at(data, q + 1) == quote) {
                unescape = true;
                p = q + 2;  // a doubled quote
            } else {
                in_quote = false;
                close = q;
                p = q + 1;
            }
            continue;
        }
        const uint64_t q = next_structural<false>(r, p, limit);
        if (q >= limit) break;
        const uint8_t c = byte_at(data, q);
        if (line_ends && (c == kLf || (c == kCr && cr_ends))) {
            uint64_t content_end = q;
            if (c == kLf && !cr_ends && q > pos && byte_at(data, q - 1) == kCr) --content_end;
            sink.field(start, std::max(start, content_end), close, unescape);
            return {content_end, q + 1, true};
        }
        if (c == r.format.delimiter) {
            sink.field(start, q, close, unescape);
            start = q + 1;
            close = UINT64_MAX;
            unescape = false;
            p = q + 1;
            // A quote opens a field only as its first byte.
            if (p < limit && byte_at(data, p) == quote) {
                in_quote = true;
                start = ++p;
            }
            continue;
        }
        p = q + 1;  // a quote inside an unquoted field is an ordinary byte
    }
    // No line end before limit. A record that runs to the end of the data
    // loses one final CR too.
    uint64_t content_end = limit;
    if (limit == total && line_ends && !cr_ends && limit > pos && !in_quote &&
        byte_at(data, limit - 1) == kCr) {
        --content_end;
    }
    sink.field(start, std::max(start, content_end), close, unescape);
    return {content_end, limit, false};
}

RecordReader make_reader(const char* data, uint64_t total, const RecordFormat& format,
                         bool line_ends, MaskKernel kernel) {
    RecordReader r;
    r.data = data;
    r.total = total;
    r.format = format;
    r.bytes = {format.delimiter, format.quote, format.escape, format.escape != 0,
               format.cr_ends_records, line_ends};
    r.kernel = kernel != nullptr ? kernel : block_mask_kernel();
    return r;
}

// Writes the pending fields of the record at `base` (of record_bytes bytes)
// to scratch, unescaped, and points their views there.
void finish_fields(const RecordReader& r, uint64_t base, uint64_t record_bytes, FieldList& fields,
                   std::string& scratch) {
    if (r.pending.empty()) return;
    const char* record = r.data + base;
    // Unescaped text never outgrows the record, so once the buffer holds its
    // size it does not move while this record is written, and the views into
    // it stay valid. Records without escapes never grow it.
    if (scratch.capacity() < record_bytes) {
        scratch.reserve(std::max(static_cast<size_t>(record_bytes), kMinScratch));
    }
    for (const PendingField& f : r.pending) {
        const size_t offset = scratch.size();
        const bool closed = f.close != kNoClose;
        append_unescaped(record + f.start, (closed ? f.close : f.end) - f.start, r.format.quote,
                         r.format.escape, scratch);
        if (closed && f.close + 1 < f.end) scratch.append(record + f.close, f.end - f.close);
        fields[f.index] = std::string_view(scratch.data() + offset, scratch.size() - offset);
    }
}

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

RecordReader make_record_reader(const char* data, uint64_t total, const RecordFormat& format,
                                MaskKernel kernel) {
    return make_reader(data, total, format, true, kernel);
}

RecordEnd next_record(RecordReader& reader, uint64_t pos, uint64_t limit,
                      WalkState state) noexcept {
    NoFields none;
    return walk(reader, pos, limit, state, none);
}

WalkState state_after(RecordReader& r, uint64_t from, uint64_t to, WalkState state) noexcept {
    const char* data = r.data;
    const uint8_t quote = r.format.quote;
    const uint8_t escape = r.format.escape;
    uint64_t p = from;
    bool in_quote = state == WalkState::kQuoted;
    if (!in_quote && p < to && byte_at(data, p) == quote) {
        in_quote = true;  // a quote as a record's first byte
        ++p;
    }
    for (;;) {
        const uint64_t q = next_structural<true>(r, p, to);
        if (q >= to) break;
        const uint8_t c = byte_at(data, q);
        if (in_quote) {
            if (escape != 0 && c == escape) {
                p = q + 2;
            } else if (q + 1 < r.total && byte_at(data, q + 1) == quote) {
                p = q + 2;
            } else {
                in_quote = false;
                p = q + 1;
            }
            continue;
        }
        // Outside quotes an escape is an ordinary byte, and a quote opens a
        // field only as its first byte: after a delimiter or a line end,
        // which outside quotes always ends a record.
        if (c == quote) {
            const uint8_t before = byte_at(data, q - 1);
            in_quote = before == r.format.delimiter || before == kLf ||
                       (before == kCr && r.format.cr_ends_records);
        }
        p = q + 1;
    }
    return in_quote ? WalkState::kQuoted : WalkState::kRecordStart;
}

RecordEnd next_record(const char* data, uint64_t total, uint64_t pos, uint64_t limit,
                      const RecordFormat& format, WalkState state) noexcept {
    RecordReader reader = make_reader(data, total, format, true, nullptr);
    return next_record(reader, pos, limit, state);
}

RecordEnd next_record_within_limit(const char* data, uint64_t total, uint64_t pos,
                                   const RecordFormat& format, bool& too_long) noexcept {
    // Room for the longest record, a CR and its LF.
    const uint64_t limit = total - pos > kRecordByteLimit + 2 ? pos + kRecordByteLimit + 2 : total;
    const RecordEnd record = next_record(data, total, pos, limit, format);
    too_long = record.content_end - pos > kRecordByteLimit || (!record.found && limit < total);
    return record;
}

RecordEnd read_record(RecordReader& reader, uint64_t pos, FieldList& fields, std::string& scratch,
                      bool& too_long) {
    const uint64_t total = reader.total;
    const uint64_t limit = total - pos > kRecordByteLimit + 2 ? pos + kRecordByteLimit + 2 : total;
    fields.clear();
    scratch.clear();
    reader.pending.clear();
    ViewFields sink{fields, reader.pending, reader.data, pos};
    const RecordEnd record = walk(reader, pos, limit, WalkState::kRecordStart, sink);
    too_long = record.content_end - pos > kRecordByteLimit || (!record.found && limit < total);
    if (!too_long) finish_fields(reader, pos, record.content_end - pos, fields, scratch);
    return record;
}

void split_fields(const char* bytes, size_t n, uint8_t delimiter, uint8_t quote, uint8_t escape,
                  FieldList& fields, std::string& scratch) {
    RecordReader reader =
        make_reader(bytes, n, make_record_format(delimiter, quote, escape, false), false, nullptr);
    fields.clear();
    scratch.clear();
    ViewFields sink{fields, reader.pending, bytes, 0};
    static_cast<void>(walk(reader, 0, n, WalkState::kRecordStart, sink));
    finish_fields(reader, 0, n, fields, scratch);
}

}  // namespace quarn

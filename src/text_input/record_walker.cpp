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

BlockMasks load_block(const RecordReader& r, uint64_t block) noexcept {
    if (block + kBlock <= r.total) return r.kernel(r.data + block, r.bytes);
    // PERF NOTE: only the last block of the data is copied, so the kernel
    // never reads past the end and every other block is read in place.
    char tail[kBlock] = {};
    const uint64_t have = r.total - block;
    std::memcpy(tail, r.data + block, static_cast<size_t>(have));
    BlockMasks masks = r.kernel(tail, r.bytes);
    const uint64_t keep = (uint64_t{1} << have) - 1;
    masks.outside &= keep;
    masks.inside &= keep;
    return masks;
}

// How a walk gets to its next block: the walks that find records and fields
// load each block in turn.
struct EveryBlock {
    const RecordReader& r;
    uint64_t skip(uint64_t p) const noexcept { return p; }
    BlockMasks operator()(uint64_t block) const noexcept { return load_block(r, block); }
};
// The walk that only follows quotes passes over whole blocks without a quote
// or escape first.
struct QuoteBlocks {
    const RecordReader& r;
    uint64_t whole_end;  // the blocks before it lie wholly before the walk's end
    uint64_t skip(uint64_t p) const noexcept {
        if ((p & (kBlock - 1)) != 0 || p >= whole_end) return p;
        return r.find_quote_block(r.data, p, whole_end, r.bytes);
    }
    BlockMasks operator()(uint64_t block) const noexcept { return load_block(r, block); }
};

// The block a walk stands in and its masks, held in locals for the length of
// one walk and handed back to the reader at its end.
// PERF NOTE: as members of the reader they were reloaded after every field
// view the walk wrote, since the compiler cannot tell the two apart.
struct Cursor {
    uint64_t block;
    BlockMasks masks;
};

// The first position at or after p whose byte is set in the outside (or
// inside) mask, when it lies before limit; else some position at or past
// limit (callers only compare it with limit).
template <bool kInside, class Load>
inline uint64_t next_structural(Cursor& c, uint64_t p, uint64_t limit, Load load) noexcept {
    for (;;) {
        uint64_t offset = p - c.block;  // wraps above kBlock when p lies before the block
        if (offset >= kBlock) {
            if (p >= limit) return limit;
            p = load.skip(p);
            if (p >= limit) return limit;
            c.block = p & ~(kBlock - 1);
            c.masks = load(c.block);
            offset = p - c.block;
        }
        const uint64_t mask = (kInside ? c.masks.inside : c.masks.outside) >> offset;
        if (mask != 0) return p + static_cast<unsigned>(__builtin_ctzll(mask));
        p = c.block + kBlock;
        if (p >= limit) return limit;
    }
}

// A walk that only looks for the record's end.
struct NoFields {
    void plain(uint64_t, uint64_t) noexcept {}
    void field(uint64_t, uint64_t, uint64_t, bool) noexcept {}
};

// A walk that writes the record's field views as it goes. A quoted field
// goes on past its closing quote when bytes follow that quote (its tail);
// without a tail the closing quote is left out, with one the field's bytes
// lie one after another in the data. A field that needs unescaping gets an
// empty view for now, filled by finish_fields once the walk is done.
// PERF NOTE: the views overwrite the list's present entries (the previous
// record's) and only append past them, so a list of steady size is written
// like an array, with no capacity check per field.
struct ViewFields {
    FieldList& fields;
    std::vector<PendingField>& pending;
    const char* data;
    std::string_view* slots;  // fields.data()
    size_t slot_count;        // fields.size()
    size_t count = 0;         // views written
    ViewFields(FieldList& list, std::vector<PendingField>& pending_list, const char* bytes)
        : fields(list), pending(pending_list), data(bytes), slots(list.data()),
          slot_count(list.size()) {}
    // PERF NOTE: a view is passed as its two words and stored as such; built
    // whole first, it went through the stack and its 16-byte reload waited
    // on the two 8-byte stores (a failed store forward) on every field.
    void put(const char* bytes, size_t size) {
        if (count < slot_count) {
            slots[count] = std::string_view(bytes, size);
        } else {
            fields.emplace_back(bytes, size);
            slots = fields.data();
            slot_count = fields.size();
        }
        ++count;
    }
    // A field that did not open with a quote.
    void plain(uint64_t start, uint64_t end) {
        put(data + start, static_cast<size_t>(end - start));
    }
    void field(uint64_t start, uint64_t end, uint64_t close, bool unescape) {
        if (!unescape) {
            const uint64_t stop = close != UINT64_MAX && close + 1 == end ? close : end;
            put(data + start, static_cast<size_t>(stop - start));
            return;
        }
        pending.push_back({count, start, end, close});
        put(nullptr, 0);
    }
    // Forgets the views from `first` on.
    void drop_from(size_t first) {
        count = first;
        while (!pending.empty() && pending.back().index >= first) pending.pop_back();
    }
    // Drops the entries of the previous record past this one's fields.
    void finish() {
        if (count != fields.size()) fields.resize(count);
    }
};

// The one state machine of the record rules (record_walker.hpp), over the
// structural bytes only. Reports each field to the sink: its first byte
// (past an opening quote), its end, its closing quote (UINT64_MAX if none)
// and whether its quoted part needs unescaping.
// What a walk reads of its reader, held in locals by the caller for as many
// records as it walks, and the block it stands in (handed back by end_walk).
// PERF NOTE: read through the reader, these were reloaded after every view
// a walk wrote, since the compiler cannot tell the two apart.
struct Walk {
    const RecordReader& r;
    const char* data;
    uint64_t total;
    uint8_t quote;
    uint8_t escape;
    uint8_t delimiter;
    int line_end;     // the bytes that end a record outside quotes (LF, and CR when
    int other_end;    // records end at CR too); -1, which no byte is, when none do
    bool strip_cr;    // one CR before the LF that ends a record is not part of it
    Cursor cursor;
};

Walk begin_walk(const RecordReader& r) noexcept {
    const bool lines = r.bytes.line_ends;
    const bool cr = r.format.cr_ends_records;
    return {r,
            r.data,
            r.total,
            r.format.quote,
            r.format.escape,
            r.format.delimiter,
            lines ? kLf : -1,
            lines ? (cr ? kCr : kLf) : -1,
            lines && !cr,
            Cursor{r.block, r.masks}};
}

void end_walk(RecordReader& r, const Walk& w) noexcept {
    r.block = w.cursor.block;
    r.masks = w.cursor.masks;
}

// PERF NOTE: inlined into each caller, so that the sink and the walk's
// scalars stay in registers rather than being reloaded after every view.
template <class Sink>
[[gnu::always_inline]] inline RecordEnd walk(Walk& w, uint64_t pos, uint64_t limit,
                                             WalkState state, Sink& sink) {
    const RecordReader& r = w.r;
    const char* data = w.data;
    const uint64_t total = w.total;
    const uint8_t quote = w.quote;
    const uint8_t escape = w.escape;
    const uint8_t delimiter = w.delimiter;
    Cursor& cursor = w.cursor;
    uint64_t p = pos;
    uint64_t start = pos;           // the current field's first byte
    uint64_t close = UINT64_MAX;    // its closing quote; outside quotes, none means unquoted
    bool unescape = false;          // its quoted part holds an escape or a doubled quote
    bool in_quote = state == WalkState::kQuoted;
    if (!in_quote && p < limit && byte_at(data, p) == quote) {
        in_quote = true;  // a quote as the record's first byte
        start = ++p;
    }
    for (;;) {
        if (in_quote) {
            const uint64_t q = next_structural<true>(cursor, p, limit, EveryBlock{r});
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
        const uint64_t q = next_structural<false>(cursor, p, limit, EveryBlock{r});
        if (q >= limit) break;
        const int c = byte_at(data, q);
        if (c == w.line_end || c == w.other_end) {
            uint64_t content_end = q;
            // With strip_cr only LF ends records.
            if (w.strip_cr && q > pos && byte_at(data, q - 1) == kCr) --content_end;
            if (close == UINT64_MAX) {
                sink.plain(start, std::max(start, content_end));
            } else {
                sink.field(start, std::max(start, content_end), close, unescape);
            }
            return {content_end, q + 1, true};
        }
        if (c == delimiter) {
            if (close == UINT64_MAX) {
                sink.plain(start, q);
            } else {
                sink.field(start, q, close, unescape);
            }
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
    if (limit == total && w.strip_cr && limit > pos && !in_quote &&
        byte_at(data, limit - 1) == kCr) {
        --content_end;
    }
    sink.field(start, std::max(start, content_end), close, unescape);
    return {content_end, limit, false};
}

RecordReader make_reader(const char* data, uint64_t total, const RecordFormat& format,
                         bool line_ends, MaskKernel kernel, QuoteFinder finder) {
    RecordReader r;
    r.data = data;
    r.total = total;
    r.format = format;
    r.bytes = {format.delimiter, format.quote, format.escape, format.escape != 0,
               format.cr_ends_records, line_ends};
    r.kernel = kernel != nullptr ? kernel : block_mask_kernel();
    r.find_quote_block = finder != nullptr ? finder : quote_finder();
    return r;
}

// Writes the pending fields to scratch, unescaped, and points their views
// there. Called only when there are some, so records without escapes never
// touch the scratch.
void finish_fields(const RecordReader& r, FieldList& fields, std::string& scratch) {
    // Unescaped text never outgrows its field, so once the buffer holds all
    // of them it does not move while they are written, and the views into it
    // stay valid.
    size_t need = 0;
    for (const PendingField& f : r.pending) need += static_cast<size_t>(f.end - f.start);
    if (scratch.capacity() < need) scratch.reserve(std::max(need, kMinScratch));
    for (const PendingField& f : r.pending) {
        const size_t offset = scratch.size();
        const bool closed = f.close != UINT64_MAX;
        append_unescaped(r.data + f.start, static_cast<size_t>((closed ? f.close : f.end) - f.start),
                         r.format.quote, r.format.escape, scratch);
        if (closed && f.close + 1 < f.end) {
            scratch.append(r.data + f.close, static_cast<size_t>(f.end - f.close));
        }
        fields[f.index] = std::string_view(scratch.data() + offset, scratch.size() - offset);
    }
}

// The end of the walk for the record at pos: no further than the longest
// record allowed, its CR and its LF.
inline uint64_t record_limit(uint64_t pos, uint64_t total) noexcept {
    return total - pos > kRecordByteLimit + 2 ? pos + kRecordByteLimit + 2 : total;
}

inline bool is_too_long(const RecordEnd& record, uint64_t pos, uint64_t limit,
                        uint64_t total) noexcept {
    return record.content_end - pos > kRecordByteLimit || (!record.found && limit < total);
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
                                MaskKernel kernel, QuoteFinder finder) {
    return make_reader(data, total, format, true, kernel, finder);
}

RecordEnd next_record(RecordReader& reader, uint64_t pos, uint64_t limit,
                      WalkState state) noexcept {
    NoFields none;
    Walk w = begin_walk(reader);
    const RecordEnd record = walk(w, pos, limit, state, none);
    end_walk(reader, w);
    return record;
}

WalkEnds states_after(RecordReader& r, uint64_t from, uint64_t to) noexcept {
    Cursor cursor{r.block, r.masks};
    const uint64_t first = next_structural<true>(cursor, from, to, QuoteBlocks{r, to & ~(kBlock - 1)});
    r.block = cursor.block;
    r.masks = cursor.masks;
    if (first >= to) return {};
    return {state_after(r, from, to, WalkState::kRecordStart), state_after(r, from, to, WalkState::kQuoted)};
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
    Cursor cursor{r.block, r.masks};
    const QuoteBlocks blocks{r, to & ~(kBlock - 1)};
    for (;;) {
        const uint64_t q = next_structural<true>(cursor, p, to, blocks);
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
    r.block = cursor.block;
    r.masks = cursor.masks;
    return in_quote ? WalkState::kQuoted : WalkState::kRecordStart;
}

RecordEnd next_record(const char* data, uint64_t total, uint64_t pos, uint64_t limit,
                      const RecordFormat& format, WalkState state) noexcept {
    RecordReader reader = make_reader(data, total, format, true, nullptr, nullptr);
    return next_record(reader, pos, limit, state);
}

RecordEnd next_record_within_limit(const char* data, uint64_t total, uint64_t pos,
                                   const RecordFormat& format, bool& too_long) noexcept {
    const uint64_t limit = record_limit(pos, total);
    const RecordEnd record = next_record(data, total, pos, limit, format);
    too_long = is_too_long(record, pos, limit, total);
    return record;
}

RecordEnd read_record(RecordReader& reader, uint64_t pos, FieldList& fields, std::string& scratch,
                      bool& too_long) {
    const uint64_t limit = record_limit(pos, reader.total);
    scratch.clear();
    reader.pending.clear();
    ViewFields sink(fields, reader.pending, reader.data);
    Walk w = begin_walk(reader);
    const RecordEnd record = walk(w, pos, limit, WalkState::kRecordStart, sink);
    end_walk(reader, w);
    sink.finish();
    too_long = is_too_long(record, pos, limit, reader.total);
    if (!too_long && !reader.pending.empty()) finish_fields(reader, fields, scratch);
    return record;
}

void read_records(RecordReader& reader, uint64_t pos, uint64_t stop, RecordBatch& batch,
                  size_t max_records, size_t max_fields) {
    batch.records.clear();
    batch.scratch.clear();
    batch.too_long = false;
    reader.pending.clear();
    ViewFields sink(batch.fields, reader.pending, reader.data);
    const uint64_t total = reader.total;
    Walk w = begin_walk(reader);
    while (pos < stop && sink.count < max_fields && batch.records.size() < max_records) {
        const uint64_t limit = record_limit(pos, total);
        const size_t first = sink.count;
        const RecordEnd record = walk(w, pos, limit, WalkState::kRecordStart, sink);
        if (is_too_long(record, pos, limit, total)) {
            sink.drop_from(first);
            batch.too_long = true;
            break;
        }
        // Blank lines are no records.
        if (record.content_end == pos) {
            sink.drop_from(first);
        } else {
            // Member by member, for the reason put gives.
            BatchRecord& record_fields = batch.records.emplace_back();
            record_fields.first = static_cast<uint32_t>(first);
            record_fields.count = static_cast<uint32_t>(sink.count - first);
        }
        pos = record.next;
    }
    end_walk(reader, w);
    batch.next = pos;
    if (!reader.pending.empty()) finish_fields(reader, batch.fields, batch.scratch);
}

void split_fields(const char* bytes, size_t n, uint8_t delimiter, uint8_t quote, uint8_t escape,
                  FieldList& fields, std::string& scratch) {
    RecordReader reader =
        make_reader(bytes, n, make_record_format(delimiter, quote, escape, false), false, nullptr,
                    nullptr);
    scratch.clear();
    ViewFields sink(fields, reader.pending, bytes);
    Walk w = begin_walk(reader);
    static_cast<void>(walk(w, 0, n, WalkState::kRecordStart, sink));
    sink.finish();
    if (!reader.pending.empty()) finish_fields(reader, fields, scratch);
}

}  // namespace quarn

// The record walker: the one rule for where a record of delimited text ends
// and what lies inside quotes. The header reader, the type sample, the chunk
// plan and the chunk worker all find records with it.
//
// The rule, byte by byte:
// - A quote opens a quoted field only as the field's first byte (at the start
//   of a record or just after a delimiter). Anywhere else in an unquoted field
//   it is an ordinary byte.
// - Inside a quoted field a doubled quote is one quote, an escape byte (when
//   set) takes the byte after it literally, line ends are ordinary bytes, and
//   any other quote closes the field. Bytes after the closing quote up to the
//   next delimiter stay in the field, and quotes among them are ordinary.
// - Outside quotes a record ends at LF, and one CR just before that LF is not
//   part of it. A lone CR is an ordinary byte. In a file whose first record
//   ends at a lone CR, records end at CR and at LF alike.
//
// So after every line-end byte the walk is in one of two states: at the start
// of a record, or inside a quoted field. The chunk plan settles the state at
// each share of a file from these two alone.
//
// Contract: no function here reads outside [data, data + total); the walks
// neither allocate nor throw, except read_record, which grows the reader's
// pending list and the caller's field list and scratch to their working size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "text_input/scanner.hpp"
#include "text_input/structural_masks.hpp"

namespace quarn {

// A record (its bytes without the line end) may not be longer than this.
constexpr uint64_t kRecordByteLimit = 67108864;  // 64 MiB
// The failure text when one is.
constexpr const char* kRecordTooLongMessage =
    "A single CSV line exceeded 64 MB \u2014 the file may be binary or corrupt. "
    "Quarn supports text CSV files only.";

struct RecordFormat {
    uint8_t delimiter = ',';
    uint8_t quote = '"';
    uint8_t escape = 0;         // 0: none (an escape equal to the quote is none too)
    bool cr_ends_records = false;  // CR ends records as LF does (first record ends at a lone CR)
};

// The format of the given bytes, with the escape in effect (scanner.hpp).
[[nodiscard]] RecordFormat make_record_format(uint8_t delimiter, uint8_t quote, uint8_t escape,
                                              bool cr_ends_records) noexcept;

// True when this format's records cannot be settled from the two states
// above: the delimiter, quote or escape is itself a line-end byte, or the
// delimiter is the quote. Such files are walked from the start only.
[[nodiscard]] bool is_irregular_format(const RecordFormat& format) noexcept;

// Offset of the first record: 3 past a UTF-8 byte-order mark, else 0.
[[nodiscard]] uint64_t first_record_offset(const char* data, uint64_t total) noexcept;

// Whether the record that starts at `start` ends at a lone CR (a CR outside
// quotes not followed by LF) before any LF: then the file ends its records
// at CR. Looks at no more than one record plus its line end.
[[nodiscard]] bool ends_records_at_cr(const char* data, uint64_t total, uint64_t start,
                                      uint8_t delimiter, uint8_t quote, uint8_t escape) noexcept;

// The format of a whole file: its bytes, and CR as a record end when the
// first record (after a byte-order mark) ends at a lone CR.
[[nodiscard]] RecordFormat detect_record_format(const char* data, uint64_t total, uint8_t delimiter,
                                                uint8_t quote, uint8_t escape) noexcept;

// Where a walk stands at a line end.
enum class WalkState : uint8_t {
    kRecordStart,  // outside quotes, at the first byte of a record
    kQuoted,       // inside a quoted field
};

// A record found by the walker.
struct RecordEnd {
    uint64_t content_end = 0;  // end of the record's bytes (no line end, no CR before an LF)
    uint64_t next = 0;         // just past the record's line end; `limit` when none was found
    bool found = false;        // a line end outside quotes lay before `limit`
};

// A quoted field that needs unescaping, until it is written out.
struct PendingField {
    size_t index;    // its place in the field list
    uint64_t start;  // first byte past the opening quote
    uint64_t end;    // one past the field's last byte
    uint64_t close;  // the closing quote; UINT64_MAX while the field is open
};

// Walks the records of one buffer: the structural bytes of one 64-byte block
// at a time (structural_masks.hpp), kept while the walk stays in that block,
// so consecutive records cost no search of their own.
struct RecordReader {
    const char* data = nullptr;
    uint64_t total = 0;
    RecordFormat format;
    StructuralBytes bytes{};        // what the block masks look for
    MaskKernel kernel = nullptr;    // SSE2 or AVX2, identical masks
    QuoteFinder find_quote_block = nullptr;  // SSE2 or AVX2, identical results
    // Offset of the block whose masks are held; at first none, as a block
    // offset past any data (a walk finds its block by p - block < 64).
    uint64_t block = ~uint64_t{63};
    BlockMasks masks{0, 0};         // that block's masks (bits past total cleared)
    std::vector<PendingField> pending;  // fields of the record being read that need unescaping
};

// A reader of data[0, total) in this format, with the CPU's mask kernels
// unless they are given.
[[nodiscard]] RecordReader make_record_reader(const char* data, uint64_t total,
                                              const RecordFormat& format,
                                              MaskKernel kernel = nullptr,
                                              QuoteFinder finder = nullptr);

// Walks data[pos, limit) from `state` (the state at pos) to the first line
// end outside quotes. A record without one before `limit` runs on: then
// found is false, next is `limit`, content_end is `limit` (without one final
// CR outside quotes when limit is the end of the data and records end at LF),
// and the walk stands inside quotes at limit when `limit` follows a line-end
// byte. Bytes up to the end of the data may be read to tell a closing quote
// from a doubled one.
[[nodiscard]] RecordEnd next_record(RecordReader& reader, uint64_t pos, uint64_t limit,
                                    WalkState state = WalkState::kRecordStart) noexcept;

// The state at `to` of a walk over data[from, to) that starts in `state`,
// where `to` follows a line-end byte (or is the end of the data): kQuoted
// when the line-end byte before `to` lies inside a quoted field.
// PERF NOTE: only quotes and escapes can change the state here, so this walk
// visits those bytes alone, and passes over blocks without them in one
// call of the quote finder.
[[nodiscard]] WalkState state_after(RecordReader& reader, uint64_t from, uint64_t to,
                                    WalkState state) noexcept;

// Where two walks over data[from, to) stand at `to` (as for state_after):
// one that starts at a record start and one that starts inside quotes.
struct WalkEnds {
    WalkState from_record_start = WalkState::kRecordStart;
    WalkState from_quoted = WalkState::kQuoted;
};

// Both walks' states at `to`, as two calls of state_after give them.
// PERF NOTE: a range without a quote or escape leaves both walks as they
// began; one pass of the quote finder tells so, where the two walks would
// each read the whole range (a file without quotes was read twice over).
[[nodiscard]] WalkEnds states_after(RecordReader& reader, uint64_t from, uint64_t to) noexcept;

// The same with a reader of its own, for a single walk.
[[nodiscard]] RecordEnd next_record(const char* data, uint64_t total, uint64_t pos, uint64_t limit,
                                    const RecordFormat& format,
                                    WalkState state = WalkState::kRecordStart) noexcept;

// The record that starts at `pos`, walked no further than the longest record
// allowed: `too_long` is set when its bytes exceed kRecordByteLimit, and the
// result then says nothing more.
[[nodiscard]] RecordEnd next_record_within_limit(const char* data, uint64_t total, uint64_t pos,
                                                 const RecordFormat& format,
                                                 bool& too_long) noexcept;

// Reads the record at `pos` (a record start) into field views, in the same
// single walk that finds its end, no further than the longest record allowed
// (`too_long` as above; the fields are then not filled). The views point
// into the data, or into `scratch` for quoted fields that needed unescaping;
// they stay valid until the next call with the same scratch. A quoted field
// is its quoted part, unescaped, followed by the closing quote and the bytes
// after it as they are, when the field goes on past its closing quote.
RecordEnd read_record(RecordReader& reader, uint64_t pos, FieldList& fields, std::string& scratch,
                      bool& too_long);

// One record of a batch: its fields are fields[first, first + count).
struct BatchRecord {
    uint32_t first;
    uint32_t count;
};

// The field views of many consecutive records, read in one walk.
struct RecordBatch {
    FieldList fields;                  // every record's fields in order (entries past them are stale)
    std::vector<BatchRecord> records;  // the records read, blank ones left out
    std::string scratch;               // quoted fields that needed unescaping
    uint64_t next = 0;                 // just past the last record read
    bool too_long = false;             // the record at `next` exceeds kRecordByteLimit
};

// A batch ends with the record that brings its field views to this many,
// unless the caller chooses another bound.
constexpr size_t kBatchFields = 2048;

// Reads the records that start in [pos, stop) (pos a record start) into
// `batch` as read_record would, up to `max_records` records and up to
// `max_fields` field views (the record that reaches that many ends the
// batch); blank records are left out and count towards neither. Stops before
// a record longer than allowed, and sets too_long. The views stay valid until
// the next call with the same batch.
// PERF NOTE: one walk over many records keeps its state in registers from
// one record to the next; record at a time, setting it up cost as much as
// finding the fields of a narrow record.
void read_records(RecordReader& reader, uint64_t pos, uint64_t stop, RecordBatch& batch,
                  size_t max_records = SIZE_MAX, size_t max_fields = kBatchFields);

// The fields of the record bytes[0, n), in which line ends are ordinary
// bytes: the walk behind split_record (scanner.hpp).
void split_fields(const char* bytes, size_t n, uint8_t delimiter, uint8_t quote, uint8_t escape,
                  FieldList& fields, std::string& scratch);

}  // namespace quarn

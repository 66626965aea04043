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
// Contract: no function here reads outside [data, data + total), allocates or
// throws.
#pragma once

#include <cstddef>
#include <cstdint>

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

// A record found by next_record.
struct RecordEnd {
    uint64_t content_end = 0;  // end of the record's bytes (no line end, no CR before an LF)
    uint64_t next = 0;         // just past the record's line end; `limit` when none was found
    bool found = false;        // a line end outside quotes lay before `limit`
};

// Walks data[pos, limit) from `state` (the state at pos) to the first line
// end outside quotes. A record without one before `limit` runs on: then
// found is false, next is `limit`, content_end is `limit` (without one final
// CR outside quotes when limit is the end of the data and records end at LF),
// and the walk stands inside quotes at limit when `limit` follows a line-end
// byte. Bytes up to `total`
// may be read to tell a closing quote from a doubled one.
[[nodiscard]] RecordEnd next_record(const char* data, uint64_t total, uint64_t pos, uint64_t limit,
                                    const RecordFormat& format,
                                    WalkState state = WalkState::kRecordStart) noexcept;

// The record that starts at `pos`, walked no further than the longest record
// allowed: `too_long` is set when its bytes exceed kRecordByteLimit, and the
// result then says nothing more.
[[nodiscard]] RecordEnd next_record_within_limit(const char* data, uint64_t total, uint64_t pos,
                                                 const RecordFormat& format,
                                                 bool& too_long) noexcept;

}  // namespace quarn

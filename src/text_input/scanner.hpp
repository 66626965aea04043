// Structural scanner of delimited text: finds special bytes, tells whether a
// span ends inside a quoted field, and cuts one record into field views.
//
// Contract: everything works on raw bytes; the delimiter, quote and escape are
// single bytes and an escape of 0 means "no escape byte". No function here
// reads outside [bytes, bytes + n), throws, or allocates once the caller's
// field list and scratch buffer have grown to their working size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

// A field view names bytes in the record or in a scratch buffer.
using FieldList = std::vector<std::string_view>;

// The first position p with start <= p < n whose byte is a, b, LF or CR;
// n when there is none or start >= n.
[[nodiscard]] size_t find_special(const char* bytes, size_t n, size_t start, uint8_t a,
                                  uint8_t b) noexcept;

using SpecialFinder = size_t (*)(const char* bytes, size_t n, size_t start, uint8_t a,
                                 uint8_t b) noexcept;

// The process-wide special-byte finder, chosen once under a once-only guard;
// every call returns the same pointer.
[[nodiscard]] SpecialFinder special_finder() noexcept;

// True when bytes[0, n) ends inside a quoted field. The walk starts outside
// quotes; an escape with a byte after it skips both (in either state); inside
// quotes a doubled quote is skipped; any other quote toggles the state. An
// escape that is the last byte is not an escape (it toggles when it is the quote).
[[nodiscard]] bool ends_in_open_quote(const char* bytes, size_t n, uint8_t quote,
                                      uint8_t escape) noexcept;

// Quote state of a span that grows at its end, so that a record spanning many
// lines is walked once rather than from its start after every line.
struct QuoteWalk {
    size_t pos = 0;         // bytes before pos are settled
    bool in_quote = false;  // state at pos
};

// ends_in_open_quote(bytes, n, quote, escape), where bytes[0, walk.pos) is
// unchanged since the previous call with the same walk. Advances the walk.
[[nodiscard]] bool ends_in_open_quote(const char* bytes, size_t n, uint8_t quote,
                                      uint8_t escape, QuoteWalk& walk) noexcept;

// Cuts the record bytes[0, n) into fields, one view per field, in order.
// Quoted fields lose their enclosing quotes; fields holding a doubled quote or
// an escape are unescaped into `scratch` and their views point there, all
// others point into the record. Views into `scratch` stay valid until the
// next call with the same buffer. A record of 0 bytes yields one empty field.
void split_record(const char* bytes, size_t n, uint8_t delimiter, uint8_t quote,
                  uint8_t escape, FieldList& fields, std::string& scratch);

// Appends field[0, len) to `out` in unescaped form: an escape (when not 0)
// and the byte after it give that byte, a doubled quote gives one quote,
// every other byte (a final escape included) is copied.
void append_unescaped(const char* field, size_t len, uint8_t quote, uint8_t escape,
                      std::string& out);

// Extent of the record that begins at `pos` in data[0, total): returns the
// offset of the LF that ends it (total when none does) and sets `next` just
// past that LF (or to total). A record whose first line ends inside quotes
// goes on over line breaks to the first LF outside quotes; in that walk an
// escape (when not 0) and the byte after it, and a doubled quote inside
// quotes, are skipped, and any other quote toggles the state.
[[nodiscard]] uint64_t record_end(const char* data, uint64_t pos, uint64_t total, uint8_t quote,
                                  uint8_t escape, uint64_t& next) noexcept;

// split_record with a scratch buffer private to the calling thread.
void split_record_tls(const char* bytes, size_t n, uint8_t delimiter, uint8_t quote,
                      uint8_t escape, FieldList& fields);

}  // namespace quarn

// Structural scanner of delimited text: finds special bytes and cuts one
// record into field views.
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

// The escape byte in effect: an escape equal to the quote is none, since a
// doubled quote already stands for one quote.
[[nodiscard]] constexpr uint8_t effective_escape(uint8_t quote, uint8_t escape) noexcept {
    return escape == quote ? uint8_t{0} : escape;
}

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

// Cuts the record bytes[0, n) into fields, one view per field, in order, by
// the rules of record_walker.hpp: a quote opens a quoted field only as the
// field's first byte. A quoted field is its quoted part, without the quotes
// and unescaped (a doubled quote or an escape pair gives one byte), followed
// by the closing quote and the bytes after it as they are, when the field
// goes on past its closing quote. Fields that needed unescaping are written
// to `scratch` and their views point there; all others point into the record. Views into `scratch` stay valid until the
// next call with the same buffer. A record of 0 bytes yields one empty field.
void split_record(const char* bytes, size_t n, uint8_t delimiter, uint8_t quote,
                  uint8_t escape, FieldList& fields, std::string& scratch);

// Appends field[0, len) to `out` in unescaped form: an escape (when not 0)
// and the byte after it give that byte, a doubled quote gives one quote,
// every other byte (a final escape included) is copied.
void append_unescaped(const char* field, size_t len, uint8_t quote, uint8_t escape,
                      std::string& out);

// split_record with a scratch buffer private to the calling thread.
void split_record_tls(const char* bytes, size_t n, uint8_t delimiter, uint8_t quote,
                      uint8_t escape, FieldList& fields);

}  // namespace quarn

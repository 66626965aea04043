// Value classification: what the bytes of one field mean, and their
// conversion to the value a column's type calls for.
//
// Contract: pure functions of the bytes, no locale, ASCII-only case folding;
// whitespace means SPACE, TAB, LF, VT, FF and CR. None of them throws,
// allocates, or reads outside [bytes, bytes + length). What counts as null is
// common/null_words.hpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/column_type.hpp"
#include "common/null_words.hpp"

namespace quarn {

// The type a field votes for: kTypeUnknown (0) for an empty field, kTypeBool
// for the exact boolean spellings, kTypeInt for an optional sign and digits
// only, kTypeFloat when parse_double accepts it, else kTypeStr.
[[nodiscard]] ColumnType classify_field(const char* bytes, size_t length) noexcept;

// Decimal text to a double, rounded to nearest. Surrounding whitespace and
// one leading '+' are allowed; inf, nan, hexadecimal, overflow, underflow of
// a non-zero number and text left over are refused. Writes `value` only when
// it returns true.
[[nodiscard]] bool parse_double(const char* bytes, size_t length, double& value) noexcept;

enum class IntKind : uint8_t {
    kNotInt,    // not an integer
    kSigned,    // signed_value holds it
    kUnsigned,  // unsigned_value holds it; above 9223372036854775807
};

struct IntField {
    IntKind kind = IntKind::kNotInt;
    int64_t signed_value = 0;     // when kind is kSigned
    uint64_t unsigned_value = 0;  // when kind is kUnsigned
};

// An optional sign, at most 20 digits, optional trailing whitespace; exact
// 64-bit limits: -9223372036854775808 to 18446744073709551615.
[[nodiscard]] IntField parse_int_field(const char* bytes, size_t length) noexcept;

enum class BoolWord : uint8_t { kNotBool, kFalse, kTrue };

// "1", "true", "yes", "y" are true; "0", "false", "no", "n" are false, in any case.
[[nodiscard]] BoolWord parse_bool_word(const char* bytes, size_t length) noexcept;

}  // namespace quarn

#include "text_input/value_classify.hpp"

#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include <fast_float/fast_float.h>

namespace quarn {

namespace {

inline uint8_t byte_at(const char* bytes, size_t i) noexcept {
    return static_cast<uint8_t>(bytes[i]);
}

inline bool is_digit(uint8_t c) noexcept {
    return static_cast<unsigned>(c - '0') <= 9u;
}

// The bytes isspace accepts in the default locale.
inline bool is_space(uint8_t c) noexcept {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

inline bool equals_exact(const char* bytes, size_t length, std::string_view word) noexcept {
    return length == word.size() && std::memcmp(bytes, word.data(), length) == 0;
}

// The boolean words classify_field accepts, case-sensitively.
bool is_exact_bool_word(const char* bytes, size_t length) noexcept {
    switch (length) {
    case 1: {
        const uint8_t c = byte_at(bytes, 0);
        return c == 'Y' || c == 'N' || c == 'y' || c == 'n';
    }
    case 2:
        return equals_exact(bytes, length, "no") || equals_exact(bytes, length, "No") ||
               equals_exact(bytes, length, "NO");
    case 3:
        return equals_exact(bytes, length, "yes") || equals_exact(bytes, length, "Yes") ||
               equals_exact(bytes, length, "YES");
    case 4:
        return equals_exact(bytes, length, "true") || equals_exact(bytes, length, "True") ||
               equals_exact(bytes, length, "TRUE");
    case 5:
        return equals_exact(bytes, length, "false") || equals_exact(bytes, length, "False") ||
               equals_exact(bytes, length, "FALSE");
    default:
        return false;
    }
}

// A digit 1-9 in the significand [first, last) (before any exponent).
bool has_nonzero_digit(const char* first, const char* last) noexcept {
    for (; first != last && *first != 'e' && *first != 'E'; ++first) {
        if (*first >= '1' && *first <= '9') {
            return true;
        }
    }
    return false;
}

// Eight bytes as an integer, the first byte lowest, whatever the host's byte
// order (compilers turn this into one load).
inline uint64_t load_eight(const char* bytes) noexcept {
    uint64_t word = 0;
    for (size_t j = 0; j < 8; ++j) {
        word |= static_cast<uint64_t>(byte_at(bytes, j)) << (8 * j);
    }
    return word;
}

// Whether all eight bytes of a load_eight word are ASCII digits: each byte's
// high nibble is 3, and adding 6 keeps it 3 (no byte above '9').
inline bool eight_digits(uint64_t word) noexcept {
    constexpr uint64_t kHighNibbles = 0xF0F0F0F0F0F0F0F0ULL;
    constexpr uint64_t kThrees = 0x3030303030303030ULL;
    constexpr uint64_t kSixes = 0x0606060606060606ULL;
    return (word & kHighNibbles) == kThrees && ((word + kSixes) & kHighNibbles) == kThrees;
}

// The value of eight ASCII digits of a load_eight word, the first byte the
// most significant digit: pairs, then fours, then the eight combined by
// multiplications within the word.
inline uint64_t eight_digits_value(uint64_t word) noexcept {
    word -= 0x3030303030303030ULL;
    word = (word * 10 + (word >> 8)) & 0x00FF00FF00FF00FFULL;       // 2-digit values in every other byte
    word = (word * 100 + (word >> 16)) & 0x0000FFFF0000FFFFULL;     // 4-digit values in every other 16 bits
    return (word * 10000 + (word >> 32)) & 0xFFFFFFFFULL;           // the 8-digit value
}

// The general path of parse_double: trimming, sign and fast_float. The checks
// for inf, nan, overflow and underflow are made here rather than left to the
// library, whose handling of them differs between its versions.
bool parse_double_general(const char* bytes, size_t length, double& value) noexcept {
    size_t first = 0;
    size_t last = length;
    while (first < last && is_space(byte_at(bytes, first))) {
        ++first;
    }
    if (first == last) {
        return false;
    }
    while (is_space(byte_at(bytes, last - 1))) {
        --last;
    }
    if (bytes[first] == '+') {
        ++first;
        if (first == last) {
            return false;
        }
    }
    const char* begin = bytes + first;
    const char* end = bytes + last;
    // A number starts with a digit or '.', after an optional '-'; this keeps
    // out inf, infinity and nan, which fast_float would otherwise accept.
    const char* digits = *begin == '-' ? begin + 1 : begin;
    if (digits == end || !(is_digit(static_cast<uint8_t>(*digits)) || *digits == '.')) {
        return false;
    }
    double parsed = 0.0;
    const fast_float::from_chars_result result =
        fast_float::from_chars(begin, end, parsed, fast_float::chars_format::general);
    if (result.ec != std::errc() && result.ec != std::errc::result_out_of_range) {
        return false;
    }
    if (result.ptr != end || !std::isfinite(parsed)) {
        return false;
    }
    if (parsed == 0.0 && has_nonzero_digit(digits, end)) {
        return false;  // underflow
    }
    value = parsed;
    return true;
}

}  // namespace

ColumnType classify_field(const char* bytes, size_t length) noexcept {
    if (length == 0) {
        return kTypeUnknown;
    }
    if (is_exact_bool_word(bytes, length)) {
        return kTypeBool;
    }
    const uint8_t first = byte_at(bytes, 0);
    const bool sign = first == '+' || first == '-';
    if (!(sign && length == 1)) {
        size_t i = sign ? 1 : 0;
        while (i < length && is_digit(byte_at(bytes, i))) {
            ++i;
        }
        if (i == length) {
            return kTypeInt;
        }
    }
    double ignored = 0.0;
    return parse_double(bytes, length, ignored) ? kTypeFloat : kTypeStr;
}

bool parse_double(const char* bytes, size_t length, double& value) noexcept {
    // Fast path: an optional sign, then at most 15 digits with at most one
    // '.' between two of them. The digits as an integer stay below 2^53 and
    // the power of ten below them is at most 1e15, so both are exact doubles
    // and one correctly rounded division gives the same double as the general
    // parse. Anything else (spaces, exponents, "5.", ".5", longer numbers)
    // takes the general path.
    if (length == 0) {
        return false;
    }
    static constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7,
                                              1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    constexpr size_t kExactDigits = 15;
    if (length <= kExactDigits + 2) {
        const uint8_t first = byte_at(bytes, 0);
        const bool sign = length > 1 && (first == '+' || first == '-');
        uint64_t magnitude = 0;
        size_t i = sign ? 1 : 0;
        size_t point = length;  // position of the '.'; length when there is none
        for (; i < length; ++i) {
            const uint8_t c = byte_at(bytes, i);
            if (is_digit(c)) {
                magnitude = magnitude * 10 + static_cast<uint64_t>(c - '0');
            } else if (c == '.' && point == length) {
                point = i;
            } else {
                break;
            }
        }
        const size_t digits_start = sign ? 1 : 0;
        const bool has_point = point != length;
        const size_t digits = length - digits_start - (has_point ? 1 : 0);
        const bool point_inside = !has_point || (point > digits_start && point + 1 < length);
        if (i == length && digits <= kExactDigits && point_inside) {
            double v = static_cast<double>(magnitude);
            if (has_point) {
                v /= kPowersOfTen[length - point - 1];
            }
            value = first == '-' ? -v : v;  // -0 gives negative zero
            return true;
        }
    }
    return parse_double_general(bytes, length, value);
}

IntField parse_int_field(const char* bytes, size_t length) noexcept {
    constexpr uint64_t kTenthOfMax = std::numeric_limits<uint64_t>::max() / 10;  // 1844674407370955161
    constexpr uint64_t kMinMagnitude = uint64_t{1} << 63;                      // |INT64_MIN|
    IntField result;
    if (length == 0) {
        return result;
    }
    size_t i = 0;
    const bool negative = bytes[0] == '-';
    if (negative || bytes[0] == '+') {
        i = 1;
    }
    size_t end = length;
    while (end > i && is_space(byte_at(bytes, end - 1))) {
        --end;
    }
    if (end == i || end - i > 20) {
        return result;
    }
    uint64_t magnitude = 0;
    if (end - i <= 18) {
        // At most 18 digits stay below 10^18 < 2^63: no overflow to check, and
        // eight digits at a time.
        for (; i + 8 <= end; i += 8) {
            const uint64_t word = load_eight(bytes + i);
            if (!eight_digits(word)) {
                return result;
            }
            magnitude = magnitude * 100000000 + eight_digits_value(word);
        }
    }
    for (; i < end; ++i) {
        const uint8_t c = byte_at(bytes, i);
        if (!is_digit(c)) {
            return result;
        }
        const auto digit = static_cast<uint64_t>(c - '0');
        if (magnitude > kTenthOfMax || (magnitude == kTenthOfMax && digit > 5)) {
            return result;
        }
        magnitude = magnitude * 10 + digit;
    }
    if (negative) {
        if (magnitude > kMinMagnitude) {
            return result;
        }
        result.kind = IntKind::kSigned;
        result.signed_value = magnitude == kMinMagnitude ? std::numeric_limits<int64_t>::min()
                                                         : -static_cast<int64_t>(magnitude);
    } else if (magnitude <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        result.kind = IntKind::kSigned;
        result.signed_value = static_cast<int64_t>(magnitude);
    } else {
        result.kind = IntKind::kUnsigned;
        result.unsigned_value = magnitude;
    }
    return result;
}

BoolWord parse_bool_word(const char* bytes, size_t length) noexcept {
    if (equals_ignore_case(bytes, length, "1") || equals_ignore_case(bytes, length, "true") ||
        equals_ignore_case(bytes, length, "yes") || equals_ignore_case(bytes, length, "y")) {
        return BoolWord::kTrue;
    }
    if (equals_ignore_case(bytes, length, "0") || equals_ignore_case(bytes, length, "false") ||
        equals_ignore_case(bytes, length, "no") || equals_ignore_case(bytes, length, "n")) {
        return BoolWord::kFalse;
    }
    return BoolWord::kNotBool;
}

}  // namespace quarn

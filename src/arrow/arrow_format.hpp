// Arrow format strings: the column type code each one gives, and the reader
// that decodes its values. Both are looked up once per column, never per value.
#pragma once

#include <cstdint>
#include <string_view>

namespace quarn {

// How the values of one column are read from its buffers.
enum class ValueReader : uint8_t {
    kInt8,        // "c"
    kUInt8,       // "C"
    kInt16,       // "s"
    kUInt16,      // "S"
    kInt32,       // "i"
    kUInt32,      // "I"
    kInt64,       // "l"
    kUInt64,      // "L"
    kFloat16,     // "e"
    kFloat32,     // "f"
    kFloat64,     // "g"
    kBoolean,     // "b", values in a bitmap
    kTemporal32,  // "tdD", "tts", "ttm": 32-bit counts
    kTemporal64,  // every other date, time and timestamp format: 64-bit counts
    kUtf8,        // "u", 32-bit offsets
    kLargeUtf8,   // "U", 64-bit offsets
    kBinary,      // "z": lengths from 32-bit offsets, bytes for the distinct estimate
    kLargeBinary, // "Z": the same with 64-bit offsets
    kList,        // "+l" and "+m": lengths from 32-bit offsets; the items are not read
    kLargeList,   // "+L": lengths from 64-bit offsets
    kAllNull,     // every format without a type: not read
};

// Column type code of a format (records.hpp codes); 0 when the format has none.
[[nodiscard]] int32_t column_type_of_format(std::string_view format) noexcept;

// Reader for a format; kAllNull for the formats that are not decoded.
[[nodiscard]] ValueReader value_reader_of_format(std::string_view format) noexcept;

// Bits per element of the buffer a reader indexes by element (values, value
// bitmap or offsets); 0 for kAllNull, which reads nothing.
[[nodiscard]] int64_t element_bits(ValueReader reader) noexcept;

// True for the readers whose buffer 1 holds offsets: texts, binary and lists.
[[nodiscard]] bool reads_offsets(ValueReader reader) noexcept;

// True for the formats whose columns feed the pair statistics: "i", "l", "f", "g".
[[nodiscard]] bool is_pair_format(std::string_view format) noexcept;

}  // namespace quarn

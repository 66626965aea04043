// Arrow format strings: the column type code each one gives, and the reader
// that decodes its values. Both are looked up once per column, never per value.
#pragma once

#include <cstdint>
#include <string_view>

#include "stats/text_meanings.hpp"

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
    kFixedBinary, // "w:N": N bytes per value, read by length with the bytes for the distinct estimate
    kFixedList,   // "+w:N": N items per value, none read; no buffer besides the validity bitmap
    kUtf8View,    // "vu": 16-byte views, each text inline or in a data buffer
    kBinaryView,  // "vz": the same views over binary values, read by length with their bytes
    kListView,    // "+vl": lengths from 32-bit sizes (buffer 2); offsets in buffer 1, the items not read
    kLargeListView, // "+vL": the same with 64-bit offsets and sizes
    kAllNull,     // every format without a type: not read
};

// Column type code of a format (records.hpp codes); 0 when the format has none.
[[nodiscard]] int32_t column_type_of_format(std::string_view format) noexcept;

// The unit of a date ("tdD", "tdm"), time ("tts", "ttm", "ttu", "ttn") or
// timestamp ("tss:", "tsm:", "tsu:", "tsn:" and a zone) format; kNone for
// any other. `utc`: a timestamp with a zone, whose values are UTC instants.
[[nodiscard]] ArrowTimeUnit time_unit_of_format(std::string_view format, bool& utc) noexcept;

// Reader for a format; kAllNull for the formats that are not decoded.
[[nodiscard]] ValueReader value_reader_of_format(std::string_view format) noexcept;

// N of the fixed-size formats "w:N" and "+w:N": decimal digits for a value
// from 0 to INT32_MAX. -1 for every other format, and for a malformed N
// (such a format is not decoded).
[[nodiscard]] int64_t fixed_size_of_format(std::string_view format) noexcept;

// Bits per element of buffer `index` (1 or 2) of a column read by `reader`,
// for the buffers indexed by element (values, value bitmap, offsets, views,
// list-view sizes); 0 for the others (text bytes, data buffers) and for
// kAllNull. `fixed_size` is N of "w:N".
[[nodiscard]] int64_t element_bits(ValueReader reader, int64_t fixed_size, int64_t index) noexcept;

// True for the readers whose buffer 1 holds offsets that never decrease:
// texts, binary and lists.
[[nodiscard]] bool reads_offsets(ValueReader reader) noexcept;

// True for the formats whose columns feed the pair statistics: "i", "l", "f", "g".
[[nodiscard]] bool is_pair_format(std::string_view format) noexcept;

}  // namespace quarn

/*
 * Turns an Arrow format string into a type code, a value reader and a time unit, and a reader into
 * the layout facts of its buffers. The functions keep no state and throw nothing: an unknown
 * format comes back as kTypeUnknown, kAllNull, kNone or -1. column_type_of_format and
 * value_reader_of_format sort formats by the same tests and must change together, so that a format
 * has a type exactly when it has a reader. element_bits and reads_offsets then work from the
 * reader alone, apart from the width of fixed-size binary.
 */
#include "arrow/arrow_format.hpp"

#include <cstdint>

#include "common/column_type.hpp"

namespace quarn {

namespace {

// Date ("td"), time ("tt") and timestamp ("ts") formats of any unit and zone.
bool is_temporal_format(std::string_view format) noexcept {
    // Two characters decide, since a zone of any length may follow "ts". Case matters: "td" is a
    // date, while "tD" is a duration and must not match here.
    return format.size() >= 2 && format[0] == 't' &&
           (format[1] == 'd' || format[1] == 't' || format[1] == 's');
}

// Durations ("tDs", "tDm", "tDu", "tDn"): 64-bit counts of their unit.
bool is_duration_format(std::string_view format) noexcept {
    return format.size() == 3 && format[0] == 't' && format[1] == 'D';
}

// Intervals of months ("tiM"): a 32-bit count of months, an integer in its
// unit as durations are. The day-time and month-day-nano intervals keep parts
// in units that do not convert into one another, so no one number is honest.
bool is_month_interval_format(std::string_view format) noexcept { return format == "tiM"; }

}  // namespace

ArrowTimeUnit time_unit_of_format(std::string_view format, bool& utc) noexcept {
    // Written before the first return, so a caller's old value never survives a format without a
    // zone.
    utc = false;
    if (format == "tdD") return ArrowTimeUnit::kDateDays;
    if (format == "tdm") return ArrowTimeUnit::kDateMillis;
    if (format == "tts") return ArrowTimeUnit::kTimeSeconds;
    if (format == "ttm") return ArrowTimeUnit::kTimeMillis;
    if (format == "ttu") return ArrowTimeUnit::kTimeMicros;
    if (format == "ttn") return ArrowTimeUnit::kTimeNanos;
    if (format.size() < 4 || format[0] != 't' || format[1] != 's' || format[3] != ':') return ArrowTimeUnit::kNone;
    // "tss:" has four characters and no zone, so utc is false; "tss:UTC" has seven and gives true.
    // The zone text itself is not looked at.
    utc = format.size() > 4;
    switch (format[2]) {
        case 's': return ArrowTimeUnit::kStampSeconds;
        case 'm': return ArrowTimeUnit::kStampMillis;
        case 'u': return ArrowTimeUnit::kStampMicros;
        case 'n': return ArrowTimeUnit::kStampNanos;
        // Undoes the assignment above: "tsx:UTC" has a zone but no known unit.
        default: utc = false; return ArrowTimeUnit::kNone;
    }
}

int64_t fixed_size_of_format(std::string_view format) noexcept {
    std::string_view digits;
    // substr from 0 clamps on a short or empty format, so these tests cannot throw.
    if (format.substr(0, 2) == "w:") {
        digits = format.substr(2);
    } else if (format.substr(0, 3) == "+w:") {
        digits = format.substr(3);
    } else {
        return -1;
    }
    // Ten digits are enough for INT32_MAX (2147483647) and keep n far below int64_t overflow.
    // Leading zeros count towards the ten.
    if (digits.empty() || digits.size() > 10) return -1;
    int64_t n = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return -1;
        n = n * 10 + (c - '0');
    }
    // Ten digits can still be too large: "w:2147483648" parses but gives -1.
    return n <= INT32_MAX ? n : -1;
}

int32_t column_type_of_format(std::string_view format) noexcept {
    if (is_temporal_format(format)) return kTypeDatetime;
    if (is_duration_format(format) || is_month_interval_format(format)) return kTypeInt;
    if (format == "+l" || format == "+L" || format == "+vl" || format == "+vL") return kTypeList;
    if (format == "+m") return kTypeMap;
    if (format == "vu") return kTypeStr;
    if (format == "vz") return kTypeBinary;
    // Zero is a valid size, hence >= 0: "w:0" is binary and "+w:0" a list.
    if (fixed_size_of_format(format) >= 0) return format[0] == '+' ? kTypeList : kTypeBinary;
    // Also turns away the empty format, which makes format[0] below valid.
    if (format.size() != 1) return kTypeUnknown;
    switch (format[0]) {
        case 'c': case 'C': case 's': case 'S':
        case 'i': case 'I': case 'l': case 'L':
            return kTypeInt;
        case 'e': case 'f': case 'g':
            return kTypeFloat;
        case 'b':
            return kTypeBool;
        case 'u': case 'U':
            return kTypeStr;
        case 'z': case 'Z':
            return kTypeBinary;
        default:
            return kTypeUnknown;
    }
}

ValueReader value_reader_of_format(std::string_view format) noexcept {
    if (is_temporal_format(format)) {
        // Width follows the format, not the unit: milliseconds are 32-bit in "ttm" but 64-bit in
        // "tdm".
        const bool narrow = format == "tdD" || format == "tts" || format == "ttm";
        return narrow ? ValueReader::kTemporal32 : ValueReader::kTemporal64;
    }
    if (is_duration_format(format)) return ValueReader::kInt64;
    if (is_month_interval_format(format)) return ValueReader::kInt32;
    // A map has the 32-bit offsets of a list, so both share a reader although their type codes
    // differ.
    if (format == "+l" || format == "+m") return ValueReader::kList;
    if (format == "+L") return ValueReader::kLargeList;
    if (format == "+vl") return ValueReader::kListView;
    if (format == "+vL") return ValueReader::kLargeListView;
    if (format == "vu") return ValueReader::kUtf8View;
    if (format == "vz") return ValueReader::kBinaryView;
    if (fixed_size_of_format(format) >= 0) return format[0] == '+' ? ValueReader::kFixedList : ValueReader::kFixedBinary;
    if (format.size() != 1) return ValueReader::kAllNull;
    switch (format[0]) {
        case 'c': return ValueReader::kInt8;
        case 'C': return ValueReader::kUInt8;
        case 's': return ValueReader::kInt16;
        case 'S': return ValueReader::kUInt16;
        case 'i': return ValueReader::kInt32;
        case 'I': return ValueReader::kUInt32;
        case 'l': return ValueReader::kInt64;
        case 'L': return ValueReader::kUInt64;
        case 'e': return ValueReader::kFloat16;
        case 'f': return ValueReader::kFloat32;
        case 'g': return ValueReader::kFloat64;
        case 'b': return ValueReader::kBoolean;
        case 'u': return ValueReader::kUtf8;
        case 'U': return ValueReader::kLargeUtf8;
        case 'z': return ValueReader::kBinary;
        case 'Z': return ValueReader::kLargeBinary;
        default: return ValueReader::kAllNull;
    }
}

bool is_pair_format(std::string_view format) noexcept {
    // Tests the format, not the reader: "tDs" is also read as kInt64 but feeds no pairs.
    return format == "i" || format == "l" || format == "f" || format == "g";
}

int64_t element_bits(ValueReader reader, int64_t fixed_size, int64_t index) noexcept {
    if (index == 2) {
        // Only list views index a second buffer by element: their sizes.
        if (reader == ValueReader::kListView) return 32;
        if (reader == ValueReader::kLargeListView) return 64;
        return 0;
    }
    if (index != 1) return 0;
    switch (reader) {
        // The reason for counting in bits: ten booleans take 10 bits, which a caller must round up
        // to 2 bytes.
        case ValueReader::kBoolean: return 1;
        case ValueReader::kInt8: case ValueReader::kUInt8: return 8;
        case ValueReader::kInt16: case ValueReader::kUInt16: case ValueReader::kFloat16: return 16;
        case ValueReader::kInt32: case ValueReader::kUInt32: case ValueReader::kFloat32:
        case ValueReader::kTemporal32: case ValueReader::kUtf8: case ValueReader::kBinary:
        case ValueReader::kList: case ValueReader::kListView: return 32;
        case ValueReader::kInt64: case ValueReader::kUInt64: case ValueReader::kFloat64:
        case ValueReader::kTemporal64: case ValueReader::kLargeUtf8: case ValueReader::kLargeBinary:
        case ValueReader::kLargeList: case ValueReader::kLargeListView: return 64;
        case ValueReader::kUtf8View: case ValueReader::kBinaryView: return 128;
        // "w:16" gives 128. The largest N gives about 1.7e10, so the result needs 64 bits;
        // fixed_size must not be the -1 of other formats.
        case ValueReader::kFixedBinary: return 8 * fixed_size;
        case ValueReader::kFixedList: case ValueReader::kAllNull: return 0;
    }
    return 0;
}

bool reads_offsets(ValueReader reader) noexcept {
    switch (reader) {
        case ValueReader::kUtf8: case ValueReader::kLargeUtf8: case ValueReader::kBinary:
        case ValueReader::kLargeBinary: case ValueReader::kList: case ValueReader::kLargeList: return true;
        // List views land here too: their offsets may come in any order, so a check for rising
        // offsets would refuse valid data.
        default: return false;
    }
}

}  // namespace quarn

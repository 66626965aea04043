#include "arrow/arrow_format.hpp"

#include "common/column_type.hpp"

namespace quarn {

namespace {

// Date ("td"), time ("tt") and timestamp ("ts") formats of any unit and zone.
bool is_temporal_format(std::string_view format) noexcept {
    return format.size() >= 2 && format[0] == 't' &&
           (format[1] == 'd' || format[1] == 't' || format[1] == 's');
}

// Durations ("tDs", "tDm", "tDu", "tDn"): 64-bit counts of their unit.
bool is_duration_format(std::string_view format) noexcept {
    return format.size() == 3 && format[0] == 't' && format[1] == 'D';
}

}  // namespace

int32_t column_type_of_format(std::string_view format) noexcept {
    if (is_temporal_format(format)) return kTypeDatetime;
    if (is_duration_format(format)) return kTypeInt;
    if (format == "+l" || format == "+L") return kTypeList;
    if (format == "+m") return kTypeMap;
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
        const bool narrow = format == "tdD" || format == "tts" || format == "ttm";
        return narrow ? ValueReader::kTemporal32 : ValueReader::kTemporal64;
    }
    if (is_duration_format(format)) return ValueReader::kInt64;
    if (format == "+l" || format == "+m") return ValueReader::kList;
    if (format == "+L") return ValueReader::kLargeList;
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
    return format == "i" || format == "l" || format == "f" || format == "g";
}

int64_t element_bits(ValueReader reader) noexcept {
    switch (reader) {
        case ValueReader::kBoolean: return 1;
        case ValueReader::kInt8: case ValueReader::kUInt8: return 8;
        case ValueReader::kInt16: case ValueReader::kUInt16: case ValueReader::kFloat16: return 16;
        case ValueReader::kInt32: case ValueReader::kUInt32: case ValueReader::kFloat32:
        case ValueReader::kTemporal32: case ValueReader::kUtf8: case ValueReader::kBinary:
        case ValueReader::kList: return 32;
        case ValueReader::kInt64: case ValueReader::kUInt64: case ValueReader::kFloat64:
        case ValueReader::kTemporal64: case ValueReader::kLargeUtf8: case ValueReader::kLargeBinary:
        case ValueReader::kLargeList: return 64;
        case ValueReader::kAllNull: return 0;
    }
    return 0;
}

bool reads_offsets(ValueReader reader) noexcept {
    switch (reader) {
        case ValueReader::kUtf8: case ValueReader::kLargeUtf8: case ValueReader::kBinary:
        case ValueReader::kLargeBinary: case ValueReader::kList: case ValueReader::kLargeList: return true;
        default: return false;
    }
}

}  // namespace quarn

// Column type codes, their names, and the rules that read a type: what is
// numeric, what is known by its lengths, which type wins when two disagree.
#pragma once

#include <cstdint>
#include <string_view>

namespace quarn {

// Column type codes; any other value is "unknown".
enum ColumnType : int32_t {
    kTypeUnknown = 0,
    kTypeInt = 1,
    kTypeFloat = 2,
    kTypeStr = 3,
    kTypeBool = 4,
    kTypeDatetime = 5,
    kTypeList = 6,    // Arrow lists: profiled by their lengths
    kTypeMap = 7,     // Arrow maps: profiled by their lengths
    kTypeBinary = 8,  // Arrow binary: profiled by their lengths (and a distinct estimate)
};

// Name of a column type code ("int", "float", "str", "bool", "datetime",
// "list", "map", "binary", else "unknown").
[[nodiscard]] const char* type_name(int32_t type) noexcept;

// The code whose name is `name`; kTypeUnknown for any other text.
[[nodiscard]] ColumnType type_from_name(std::string_view name) noexcept;

// Numeric columns: int, float and bool. Their moments and extremes are
// published, they count in num_numeric and in the correlation width rule.
[[nodiscard]] constexpr bool is_numeric_type(int32_t type) noexcept {
    return type == kTypeInt || type == kTypeFloat || type == kTypeBool;
}

// The numeric columns whose values are quantities rather than truth values:
// int and float. Only they get a histogram and are reported in correlations.
[[nodiscard]] constexpr bool is_quantity_type(int32_t type) noexcept {
    return type == kTypeInt || type == kTypeFloat;
}

// The codes whose values are known by their lengths only: list, map, binary.
[[nodiscard]] constexpr bool is_length_type(int32_t type) noexcept {
    return type == kTypeList || type == kTypeMap || type == kTypeBinary;
}

// Rank of a column type when the parts of one column disagree (the higher
// rank is the column's type): float 5, int 4, datetime 3, str 2, bool 1,
// anything else 0.
[[nodiscard]] constexpr int type_priority(int32_t type) noexcept {
    switch (type) {
        case kTypeFloat: return 5;
        case kTypeInt: return 4;
        case kTypeDatetime: return 3;
        case kTypeStr: return 2;
        case kTypeBool: return 1;
        default: return 0;
    }
}

}  // namespace quarn

/*
 * Maps column type codes to names and back, with the spellings kept only in type_name, which
 * type_from_name searches through.
 */
#include "common/column_type.hpp"

namespace quarn {

namespace {

// A code left out here would still have its name in type_name, but type_from_name would answer
// kTypeUnknown for that name.
constexpr ColumnType kNamedTypes[] = {kTypeInt,      kTypeFloat, kTypeStr, kTypeBool,
                                      kTypeDatetime, kTypeList,  kTypeMap, kTypeBinary};

}  // namespace

const char* type_name(int32_t type) noexcept {
    switch (type) {
        case kTypeInt: return "int";
        case kTypeFloat: return "float";
        case kTypeStr: return "str";
        case kTypeBool: return "bool";
        case kTypeDatetime: return "datetime";
        case kTypeList: return "list";
        case kTypeMap: return "map";
        case kTypeBinary: return "binary";
        default: return "unknown";
    }
}

ColumnType type_from_name(std::string_view name) noexcept {
    for (const ColumnType type : kNamedTypes) {
        if (name == type_name(type)) return type;
    }
    return kTypeUnknown;
}

}  // namespace quarn

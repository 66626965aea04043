/*
 * Turns a column type code into a short constant name, such as kTypeStr into "str"; a code not
 * listed gives "unknown" instead of failing.
 */
#include "results/records.hpp"

namespace quarn {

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

}  // namespace quarn

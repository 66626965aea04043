#include "results/records.hpp"

namespace quarn {

const char* type_name(int32_t type) noexcept {
    switch (type) {
        case kTypeInt: return "int";
        case kTypeFloat: return "float";
        case kTypeStr: return "str";
        case kTypeBool: return "bool";
        case kTypeDatetime: return "datetime";
        default: return "unknown";
    }
}

}  // namespace quarn

// Column type codes: names, what is numeric, what is known by its lengths,
// which type wins a merge.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/column_type.hpp"
#include "results/records.hpp"

namespace quarn {
namespace {

// Each row holds what the lookups must say of one code. Bool is the only row that is numeric
// without being a quantity, and the three length types share priority 0 with unknown, so priority
// alone cannot separate them.
struct TypeCase {
    int32_t code;
    const char* name;
    bool numeric;   // int, float, bool
    bool quantity;  // int, float
    bool length;    // list, map, binary
    int priority;
};

class ColumnTypeRules : public ::testing::TestWithParam<TypeCase> {};

TEST_P(ColumnTypeRules, NameNumericLengthAndPriority) {
    const TypeCase& c = GetParam();
    EXPECT_STREQ(type_name(c.code), c.name);
    EXPECT_EQ(is_numeric_type(c.code), c.numeric);
    EXPECT_EQ(is_quantity_type(c.code), c.quantity);
    EXPECT_EQ(is_length_type(c.code), c.length);
    EXPECT_EQ(type_priority(c.code), c.priority);
}

TEST_P(ColumnTypeRules, NameReadsBackAsItsCodeAndAProfileAgrees) {
    const TypeCase& c = GetParam();
    // A code without a name of its own cannot be recovered from its text: 9 gives "unknown", which
    // reads back as kTypeUnknown and not as 9.
    const int32_t named = std::string(c.name) == "unknown" ? kTypeUnknown : c.code;
    EXPECT_EQ(type_from_name(type_name(c.code)), named);
    ColumnProfile profile;
    // The profile is given only the type's text, so is_numeric has to reach by name the answer
    // is_numeric_type reaches by code.
    profile.type_str = type_name(c.code);
    EXPECT_EQ(is_numeric(profile), c.numeric);
}

INSTANTIATE_TEST_SUITE_P(Codes, ColumnTypeRules, ::testing::Values(
    TypeCase{kTypeUnknown, "unknown", false, false, false, 0},
    TypeCase{kTypeInt, "int", true, true, false, 4},
    TypeCase{kTypeFloat, "float", true, true, false, 5},
    TypeCase{kTypeStr, "str", false, false, false, 2},
    TypeCase{kTypeBool, "bool", true, false, false, 1},
    TypeCase{kTypeDatetime, "datetime", false, false, false, 3},
    TypeCase{kTypeList, "list", false, false, true, 0},
    TypeCase{kTypeMap, "map", false, false, true, 0},
    TypeCase{kTypeBinary, "binary", false, false, true, 0},
    TypeCase{9, "unknown", false, false, false, 0},
    TypeCase{-3, "unknown", false, false, false, 0}));

// Names match exactly: a capital, a trailing space or a longer synonym is enough to miss.
TEST(ColumnTypeNames, OtherTextsAreUnknown) {
    for (const char* text : {"", "Int", "integer", "string", "int ", "unknown"}) {
        EXPECT_EQ(type_from_name(text), kTypeUnknown) << "[" << text << "]";
    }
}

}  // namespace
}  // namespace quarn

/*
 * Checks the functions that interpret Arrow format strings and half-precision floats, without
 * building a batch. Half floats are compared with known values and then walked pattern by pattern.
 * Format strings are run through tables that give the expected column type, value reader, fixed
 * size and pairing, and a further table gives the bits each element takes in each buffer. The
 * tests share no state, so a new format needs a row in every table it concerns: type and reader,
 * fixed size if it has one, and pairing.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "arrow/arrow_format.hpp"
#include "arrow/half_float.hpp"
#include "results/records.hpp"

namespace quarn {
namespace {

// A half has 1 sign bit, 5 exponent bits (bias 15) and 10 fraction bits. 0x3555 has exponent 13
// and fraction 341, so its value is (1 + 341/1024) * 2^-2 = 0.333251953125.
struct HalfCase {
    uint16_t bits;
    double value;
};

TEST(HalfFloat, KnownValuesConvertExactly) {
    const double inf = std::numeric_limits<double>::infinity();
    const HalfCase cases[] = {
        {0x0000, 0.0},
        {0x0001, std::ldexp(1.0, -24)},           // smallest subnormal
        {0x03FF, 1023.0 * std::ldexp(1.0, -24)},  // largest subnormal
        {0x0400, std::ldexp(1.0, -14)},           // smallest normal
        {0x3555, 0.333251953125},
        {0x3C00, 1.0},
        {0x3C01, 1.0009765625},
        {0x7BFF, 65504.0},                        // largest finite
        {0xC000, -2.0},
        {0x8001, -std::ldexp(1.0, -24)},
        {0x7C00, inf},
        {0xFC00, -inf},
    };
    // Exact equality is right here because a double holds every half without rounding.
    for (const HalfCase& c : cases) EXPECT_EQ(half_to_double(c.bits), c.value) << std::hex << c.bits;
}

TEST(HalfFloat, NegativeZeroKeepsItsSign) {
    const double z = half_to_double(0x8000);
    EXPECT_EQ(z, 0.0);
    // -0.0 == 0.0 is true, so only the sign bit tells the two zeros apart.
    EXPECT_TRUE(std::signbit(z));
}

TEST(HalfFloat, EveryNanPatternIsNan) {
    // Starts at 1 because a zero fraction under the full exponent is infinity, not NaN.
    for (uint32_t fraction = 1; fraction < 0x400; ++fraction) {
        EXPECT_TRUE(std::isnan(half_to_double(static_cast<uint16_t>(0x7C00 | fraction))));
        EXPECT_TRUE(std::isnan(half_to_double(static_cast<uint16_t>(0xFC00 | fraction))));
    }
}

// Finite halves are ordered like their bit patterns, with the one-ulp step
// doubling at every binade; the sign bit only negates.
TEST(HalfFloat, FiniteValuesAreOrderedWithTheRightSpacing) {
    // Stops one short of 0x7BFF, the largest finite half, because `next` reads the pattern after
    // `bits` and 0x7C00 is infinity.
    for (uint32_t bits = 0; bits < 0x7BFF; ++bits) {
        const double here = half_to_double(static_cast<uint16_t>(bits));
        const double next = half_to_double(static_cast<uint16_t>(bits + 1));
        const int exponent = static_cast<int>(bits >> 10);
        // A normal half steps by 2^(exponent - 15 - 10). Subnormals, with exponent 0, share the
        // step of exponent 1, 2^-24. For 0x3C00 the exponent is 15 and the step 2^-10, which leads
        // to 0x3C01 = 1.0009765625. The exponent is that of the lower value, so the rule also
        // holds across a binade boundary.
        const double ulp = std::ldexp(1.0, (exponent == 0 ? 1 : exponent) - 25);
        // An assertion that ends the test, so a broken conversion reports one pattern instead of
        // thousands.
        ASSERT_EQ(next - here, ulp) << std::hex << bits;
        ASSERT_EQ(half_to_double(static_cast<uint16_t>(bits | 0x8000)), -here);
    }
}

struct FormatCase {
    const char* format;
    int32_t type;
    ValueReader reader;
};

TEST(ArrowFormat, FormatsMapToTypeAndReader) {
    // The type says how a column is reported, the reader how its buffers are laid out, so one type
    // has several readers and a map shares the list reader. For dates and times the unit decides
    // the width: "tdD", "tts" and "ttm" are 32-bit, the others 64-bit. Formats without a supported
    // reading are not errors: they give an unknown type and an all-null reader.
    const FormatCase cases[] = {
        {"c", kTypeInt, ValueReader::kInt8},          {"C", kTypeInt, ValueReader::kUInt8},
        {"s", kTypeInt, ValueReader::kInt16},         {"S", kTypeInt, ValueReader::kUInt16},
        {"i", kTypeInt, ValueReader::kInt32},         {"I", kTypeInt, ValueReader::kUInt32},
        {"l", kTypeInt, ValueReader::kInt64},         {"L", kTypeInt, ValueReader::kUInt64},
        {"e", kTypeFloat, ValueReader::kFloat16},     {"f", kTypeFloat, ValueReader::kFloat32},
        {"g", kTypeFloat, ValueReader::kFloat64},     {"b", kTypeBool, ValueReader::kBoolean},
        {"u", kTypeStr, ValueReader::kUtf8},          {"U", kTypeStr, ValueReader::kLargeUtf8},
        {"z", kTypeBinary, ValueReader::kBinary},     {"Z", kTypeBinary, ValueReader::kLargeBinary},
        {"+l", kTypeList, ValueReader::kList},        {"+L", kTypeList, ValueReader::kLargeList},
        {"+m", kTypeMap, ValueReader::kList},         {"+w:3", kTypeList, ValueReader::kFixedList},
        {"+w:0", kTypeList, ValueReader::kFixedList}, {"w:16", kTypeBinary, ValueReader::kFixedBinary},
        {"w:0", kTypeBinary, ValueReader::kFixedBinary},
        {"w:2147483647", kTypeBinary, ValueReader::kFixedBinary},
        {"vu", kTypeStr, ValueReader::kUtf8View},     {"vz", kTypeBinary, ValueReader::kBinaryView},
        {"+vl", kTypeList, ValueReader::kListView},   {"+vL", kTypeList, ValueReader::kLargeListView},
        {"tiM", kTypeInt, ValueReader::kInt32},        // months: a count of its unit
        {"tdD", kTypeDatetime, ValueReader::kTemporal32},
        {"tts", kTypeDatetime, ValueReader::kTemporal32},
        {"ttm", kTypeDatetime, ValueReader::kTemporal32},
        {"tdm", kTypeDatetime, ValueReader::kTemporal64},
        {"ttu", kTypeDatetime, ValueReader::kTemporal64},
        {"ttn", kTypeDatetime, ValueReader::kTemporal64},
        {"tsu:UTC", kTypeDatetime, ValueReader::kTemporal64},
        {"tss:", kTypeDatetime, ValueReader::kTemporal64},
        {"td", kTypeDatetime, ValueReader::kTemporal64},
        {"tDs", kTypeInt, ValueReader::kInt64},        // durations: counts of their unit
        {"tDn", kTypeInt, ValueReader::kInt64},
        {"tin", kTypeUnknown, ValueReader::kAllNull},  // months, days and nanoseconds: no one number
        {"tiD", kTypeUnknown, ValueReader::kAllNull},  // days and milliseconds: no one number
        {"+ud:0,1", kTypeUnknown, ValueReader::kAllNull},  // unions: values of several types
        {"+us:0", kTypeUnknown, ValueReader::kAllNull},
        {"w:", kTypeUnknown, ValueReader::kAllNull},   // malformed sizes
        {"w:x", kTypeUnknown, ValueReader::kAllNull},
        {"w:-1", kTypeUnknown, ValueReader::kAllNull},
        {"+w:+3", kTypeUnknown, ValueReader::kAllNull},
        {"w:2147483648", kTypeUnknown, ValueReader::kAllNull},
        {"+w:99999999999", kTypeUnknown, ValueReader::kAllNull},
        {"w", kTypeUnknown, ValueReader::kAllNull},
        {"t", kTypeUnknown, ValueReader::kAllNull},
        {"", kTypeUnknown, ValueReader::kAllNull},
        {"n", kTypeUnknown, ValueReader::kAllNull},
        {"d:10,2", kTypeUnknown, ValueReader::kAllNull},
        {"+s", kTypeUnknown, ValueReader::kAllNull},
        {"v", kTypeUnknown, ValueReader::kAllNull},
        {"ii", kTypeUnknown, ValueReader::kAllNull},
    };
    // Both functions are asked about the same string, so that type and reader cannot drift apart.
    for (const FormatCase& c : cases) {
        EXPECT_EQ(column_type_of_format(c.format), c.type) << '"' << c.format << '"';
        EXPECT_EQ(value_reader_of_format(c.format), c.reader) << '"' << c.format << '"';
    }
}

TEST(ArrowFormat, FixedSizesAreReadFromTheFormat) {
    // -1 marks a format without a usable size, since 0 is a valid one. Leading zeros are allowed,
    // a sign or trailing characters are not, and the largest size is 2147483647.
    const struct { const char* format; int64_t size; } cases[] = {
        {"w:16", 16}, {"+w:3", 3}, {"w:0", 0}, {"w:007", 7}, {"w:2147483647", 2147483647},
        {"w:2147483648", -1}, {"w:", -1}, {"w:1x", -1}, {"w:-1", -1}, {"+w:", -1}, {"l", -1}, {"", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(fixed_size_of_format(c.format), c.size) << '"' << c.format << '"';
}

// The struct batch's offset moves every buffer that is indexed by element,
// by its own width; the others stay where they are.
TEST(ArrowFormat, ElementBitsOfEachBuffer) {
    // Widths are in bits because a boolean takes a single bit; a fixed binary of 5 bytes takes 40.
    // Buffer 2 counts only for list views, whose sizes are indexed by element like their offsets.
    // The text bytes behind 32-bit offsets are not, hence 0. A fixed-size list keeps its values in
    // a child and has no element buffer of its own.
    const struct { ValueReader reader; int64_t fixed_size; int64_t bits1, bits2; } cases[] = {
        {ValueReader::kBoolean, -1, 1, 0},        {ValueReader::kInt8, -1, 8, 0},
        {ValueReader::kFloat16, -1, 16, 0},       {ValueReader::kTemporal32, -1, 32, 0},
        {ValueReader::kUtf8, -1, 32, 0},          {ValueReader::kLargeBinary, -1, 64, 0},
        {ValueReader::kUtf8View, -1, 128, 0},     {ValueReader::kBinaryView, -1, 128, 0},
        {ValueReader::kListView, -1, 32, 32},     {ValueReader::kLargeListView, -1, 64, 64},
        {ValueReader::kFixedBinary, 5, 40, 0},    {ValueReader::kFixedList, 5, 0, 0},
        {ValueReader::kAllNull, -1, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(element_bits(c.reader, c.fixed_size, 1), c.bits1) << static_cast<int>(c.reader);
        EXPECT_EQ(element_bits(c.reader, c.fixed_size, 2), c.bits2) << static_cast<int>(c.reader);
        EXPECT_EQ(element_bits(c.reader, c.fixed_size, 3), 0) << static_cast<int>(c.reader);
    }
}

TEST(ArrowFormat, OnlyInt32Int64Float32Float64ArePaired) {
    for (const char* f : {"i", "l", "f", "g"}) EXPECT_TRUE(is_pair_format(f)) << f;
    // "tiM" and "tDs" use the plain integer readers yet are not paired: the format string decides,
    // not the reader.
    for (const char* f : {"c", "C", "s", "S", "I", "L", "e", "b", "u", "tdD", "tsu:UTC", "tiM", "tDs", ""}) {
        EXPECT_FALSE(is_pair_format(f)) << f;
    }
}

}  // namespace
}  // namespace quarn

// Per-cell operations of ColumnAccumulator: counters, moments, extremes,
// exact integers, text lengths and the reservoir sample.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "stats/column_accumulator.hpp"

namespace quarn {
namespace {

// An empty range is stored inverted: val_min starts at this value and val_max at its negative, so
// the first finite value can replace both.
constexpr double kDblMax = std::numeric_limits<double>::max();

ColumnAccumulator make(int32_t type) {
    ColumnAccumulator acc;
    acc.name = "c";
    acc.type = type;
    return acc;
}

// A cell lands in exactly one of four counters, and total_count is their sum. After two nulls, a
// mismatch and a parse error that is 4 = 2 + 1 + 0 + 1. missing_count and invalid_count mirror
// null_count and type_mismatch_count, so an operation that raises one of a pair must raise the
// other.
void expect_invariants(const ColumnAccumulator& a) {
    EXPECT_EQ(a.total_count, a.null_count + a.type_mismatch_count + a.valid_count + a.parse_error_count);
    EXPECT_EQ(a.missing_count, a.null_count);
    EXPECT_EQ(a.invalid_count, a.type_mismatch_count);
    EXPECT_LE(a.sample.size(), SAMPLE_SIZE);
}

TEST(ColumnAccumulator, FreshStateHasTheInitialValues) {
    ColumnAccumulator a;
    EXPECT_EQ(a.type, 0);
    EXPECT_EQ(a.val_min, kDblMax);
    EXPECT_EQ(a.val_max, -kDblMax);
    EXPECT_EQ(a.min_str_len, INT64_MAX);
    EXPECT_EQ(a.exact_int_min, INT64_MAX);
    EXPECT_EQ(a.exact_int_max, INT64_MIN);
    // This is the decimal form of the hex state from which the replacement test below starts its
    // own generator. The seed must stay fixed, or the same input would give another sample.
    EXPECT_EQ(a.sample_rng, 9600629759793949339ULL);
    EXPECT_TRUE(a.is_pure_int64);
    EXPECT_FALSE(a.strings_overflowed || a.doubles_overflowed || a.ints_overflowed || a.exact_int_sum_overflowed);
    expect_invariants(a);
}

TEST(ColumnAccumulator, CounterOnlyOperationsRaiseTheirPairs) {
    ColumnAccumulator a = make(kTypeInt);
    a.add_null();
    a.add_null();
    a.add_type_mismatch();
    a.add_parse_error();
    EXPECT_EQ(a.total_count, 4);
    EXPECT_EQ(a.null_count, 2);
    EXPECT_EQ(a.type_mismatch_count, 1);
    EXPECT_EQ(a.parse_error_count, 1);
    EXPECT_EQ(a.valid_count, 0);
    expect_invariants(a);
}

// A non-finite double takes the null path before it reaches the moments, where a single NaN would
// stay in the mean for good. It also leaves purity alone, so a NaN in an integer column does not
// stop the exact integer tracking.
TEST(ColumnAccumulator, NanAndInfinitiesCountAsNulls) {
    for (const double x : {std::nan(""), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()}) {
        ColumnAccumulator a = make(kTypeFloat);
        a.add_double(x);
        EXPECT_EQ(a.total_count, 1);
        EXPECT_EQ(a.null_count, 1);
        EXPECT_EQ(a.missing_count, 1);
        EXPECT_EQ(a.valid_count, 0);
        EXPECT_EQ(a.mean, 0.0);
        EXPECT_EQ(a.m2, 0.0);
        EXPECT_EQ(a.val_min, kDblMax);
        EXPECT_TRUE(a.sample.empty());
        EXPECT_TRUE(a.is_pure_int64) << "a null does not end integer purity";
    }
}

// These values equal the start markers. After the first add val_min still reads kDblMax, just as
// in an empty column, so only valid_count tells whether a range is real. The second add leaves the
// two extremes exactly swapped from their start values.
TEST(ColumnAccumulator, LargestFiniteDoubleIsAValue) {
    ColumnAccumulator a = make(kTypeFloat);
    a.add_double(kDblMax);
    a.add_double(-kDblMax);
    EXPECT_EQ(a.valid_count, 2);
    EXPECT_EQ(a.val_min, -kDblMax);
    EXPECT_EQ(a.val_max, kDblMax);
}

// One value has to be tested against both extremes. If the maximum were tested only when the
// minimum did not change, val_max would stay at -kDblMax here.
TEST(ColumnAccumulator, OneIntegerSetsBothExtremes) {
    ColumnAccumulator a = make(kTypeInt);
    a.add_int(5);
    EXPECT_EQ(a.val_min, 5.0);
    EXPECT_EQ(a.val_max, 5.0);
}

// m2, m3 and m4 are plain sums of powers of the deviations, not divided by the count. For 1, 2, 3,
// 10 the mean is 4 and the deviations are -3, -2, -1 and 6, so m2 = 9 + 4 + 1 + 36 = 50, m3 = -27
// - 8 - 1 + 216 = 180 and m4 = 81 + 16 + 1 + 1296 = 1394.
struct MomentCase {
    std::vector<double> values;
    double mean, m2, m3, m4;
};

class Moments : public ::testing::TestWithParam<MomentCase> {};

TEST_P(Moments, OnePassCentralMomentsMatchTheirDefinition) {
    const MomentCase& c = GetParam();
    ColumnAccumulator ints = make(kTypeInt);
    ColumnAccumulator doubles = make(kTypeFloat);
    for (const double x : c.values) {
        // The cast drops fractions, so the cases must hold whole numbers; otherwise the two
        // accumulators would see different values and could not share one expectation.
        ints.add_int(static_cast<int64_t>(x));
        doubles.add_double(x);
    }
    for (const ColumnAccumulator* a : {&ints, &doubles}) {
        EXPECT_DOUBLE_EQ(a->mean, c.mean);
        EXPECT_NEAR(a->m2, c.m2, 1e-9);
        EXPECT_NEAR(a->m3, c.m3, 1e-9);
        EXPECT_NEAR(a->m4, c.m4, 1e-9);
    }
}

INSTANTIATE_TEST_SUITE_P(Examples, Moments,
                         ::testing::Values(MomentCase{{0, 1, 2}, 1, 2, 0, 2},
                                           MomentCase{{1, 2, 3, 10}, 4, 50, 180, 1394},
                                           MomentCase{{7}, 7, 0, 0, 0},
                                           MomentCase{{5, 5, 5}, 5, 0, 0, 0}),
                         [](const ::testing::TestParamInfo<MomentCase>& info) {
                             // A test name may hold only letters, digits and underscores and must
                             // be unique in the suite. 1, 2, 3, 10 gives Values_1_2_3_10; a
                             // negative value would bring in a minus sign, and two cases that
                             // differ only in fractions would get the same name.
                             std::string name = "Values";
                             for (const double x : info.param.values) name += "_" + std::to_string(static_cast<int>(x));
                             return name;
                         });

// INT64_MAX + 1 does not fit, so the sum keeps its last exact value and the flag is set. Adding -5
// afterwards would fit again, but the sum must stay frozen because it already lacks the 1.
TEST(ColumnAccumulator, ExactSumFreezesOnOverflow) {
    ColumnAccumulator a = make(kTypeInt);
    a.add_int(INT64_MAX);
    a.add_int(1);
    EXPECT_TRUE(a.exact_int_sum_overflowed);
    EXPECT_EQ(a.exact_int_sum, INT64_MAX);
    EXPECT_EQ(a.exact_int_min, 1);
    EXPECT_EQ(a.exact_int_max, INT64_MAX);
    a.add_int(-5);
    EXPECT_EQ(a.exact_int_sum, INT64_MAX) << "a frozen sum takes no later value";
    EXPECT_EQ(a.exact_int_min, -5) << "the extremes go on after the sum froze";
}

TEST(ColumnAccumulator, ExactSumFreezesOnNegativeOverflow) {
    ColumnAccumulator a = make(kTypeInt);
    a.add_int(INT64_MIN);
    a.add_int(-1);
    EXPECT_TRUE(a.exact_int_sum_overflowed);
    EXPECT_EQ(a.exact_int_sum, INT64_MIN);
    EXPECT_EQ(a.exact_int_min, INT64_MIN);
    EXPECT_EQ(a.exact_int_max, -1);
}

// The limits themselves are still exact sums: INT64_MAX - 1 + 1 and INT64_MIN + 1 - 1 land right
// on them. The overflow test must therefore not fire one step early.
TEST(ColumnAccumulator, ExactSumReachesTheRangeLimitsWithoutOverflow) {
    ColumnAccumulator a = make(kTypeInt);
    a.add_int(INT64_MAX - 1);
    a.add_int(1);
    EXPECT_FALSE(a.exact_int_sum_overflowed);
    EXPECT_EQ(a.exact_int_sum, INT64_MAX);
    ColumnAccumulator b = make(kTypeInt);
    b.add_int(INT64_MIN + 1);
    b.add_int(-1);
    EXPECT_FALSE(b.exact_int_sum_overflowed);
    EXPECT_EQ(b.exact_int_sum, INT64_MIN);
}

// A value that does not fit int64_t is kept in big_uint_set and counts in the range and the
// moments, while the exact sum stops at 3. The column stays pure, since the value is still an
// integer. As a double, 2^64 - 1 rounds to 2^64, which is the expected val_max.
TEST(ColumnAccumulator, UnsignedAboveInt64MaxFreezesSumAndSkipsExactExtremes) {
    ColumnAccumulator a = make(kTypeInt);
    a.add_int(3);
    a.add_uint(18446744073709551615ULL);
    EXPECT_TRUE(a.exact_int_sum_overflowed);
    EXPECT_EQ(a.exact_int_sum, 3);
    EXPECT_EQ(a.exact_int_min, 3);
    EXPECT_EQ(a.exact_int_max, 3);
    EXPECT_EQ(a.valid_count, 2);
    EXPECT_EQ(a.val_max, 1.8446744073709552e19);
    EXPECT_DOUBLE_EQ(a.mean, (3.0 + 1.8446744073709552e19) / 2);
    EXPECT_TRUE(a.is_pure_int64);
    EXPECT_EQ(a.big_uint_set.size(), 1u);
}

TEST(ColumnAccumulator, SmallUnsignedBehavesAsSignedInteger) {
    ColumnAccumulator a = make(kTypeInt);
    ColumnAccumulator b = make(kTypeInt);
    // The last value is INT64_MAX, the largest that still takes the signed path. It also overflows
    // the running sum of 7, so the comparison covers the frozen sum and its flag too.
    for (const uint64_t u : {7ULL, 0ULL, 9223372036854775807ULL}) {
        a.add_uint(u);
        b.add_int(static_cast<int64_t>(u));
    }
    EXPECT_EQ(a.exact_int_sum, b.exact_int_sum);
    EXPECT_EQ(a.exact_int_sum_overflowed, b.exact_int_sum_overflowed);
    EXPECT_EQ(a.exact_int_min, b.exact_int_min);
    EXPECT_EQ(a.exact_int_max, b.exact_int_max);
    EXPECT_EQ(a.int_set.size(), 3u);
    EXPECT_TRUE(a.big_uint_set.empty());
    EXPECT_EQ(a.mean, b.mean);
    EXPECT_EQ(a.m2, b.m2);
}

TEST(ColumnAccumulator, FirstDoubleEndsPurityAndKeepsExactFields) {
    ColumnAccumulator a = make(kTypeInt);
    a.add_int(4);
    a.add_int(-2);
    a.add_double(1.5);
    EXPECT_FALSE(a.is_pure_int64);
    EXPECT_EQ(a.exact_int_min, -2);
    EXPECT_EQ(a.exact_int_max, 4);
    EXPECT_EQ(a.exact_int_sum, 2);
    // Ending purity moves the tracked integers over: 4 and -2 join 1.5 in double_set, which makes
    // three, and int_set is emptied. The exact fields are kept as they were but no longer updated.
    EXPECT_TRUE(a.int_set.empty());
    EXPECT_EQ(a.double_set.size(), 3u);
    a.add_int(100);
    EXPECT_EQ(a.exact_int_max, 4) << "integers after purity touch no exact field";
    EXPECT_EQ(a.exact_int_sum, 2);
    EXPECT_EQ(a.double_set.size(), 4u) << "the integer is still tracked, as a double";
}

TEST(ColumnAccumulator, TextLengths) {
    ColumnAccumulator a = make(kTypeStr);
    a.add_string("ab", 2);
    a.add_string("abcd", 4);
    EXPECT_EQ(a.min_str_len, 2);
    EXPECT_EQ(a.max_str_len, 4);
    EXPECT_DOUBLE_EQ(a.mean_str_len, 3.0);
    EXPECT_EQ(a.valid_count, 2);
    EXPECT_EQ(a.val_min, kDblMax) << "texts touch no numeric field";
    EXPECT_EQ(a.mean, 0.0);
    EXPECT_TRUE(a.sample.empty());
    EXPECT_TRUE(a.is_pure_int64);
}

TEST(ColumnAccumulator, EmptyTextIsAValueOfLengthZero) {
    ColumnAccumulator a = make(kTypeStr);
    a.add_string("x", 1);
    // The length alone decides here: a null pointer with length 0 is an empty text, not a null
    // cell. It becomes a second distinct entry beside "x" and pulls the minimum length down to 0.
    a.add_string(nullptr, 0);
    EXPECT_EQ(a.valid_count, 2);
    EXPECT_EQ(a.null_count, 0);
    EXPECT_EQ(a.min_str_len, 0);
    EXPECT_EQ(a.small_strings.size(), 2u);
}

TEST(ColumnAccumulator, SampleKeepsTheFirst512ValuesInOrder) {
    ColumnAccumulator a = make(kTypeInt);
    for (int i = 0; i < 512; ++i) a.add_int(i);
    ASSERT_EQ(a.sample.size(), 512u);
    for (int i = 0; i < 512; ++i) EXPECT_EQ(a.sample[static_cast<size_t>(i)], i);
    EXPECT_EQ(a.sample_rng, SAMPLE_RNG_SEED) << "no draw while the sample fills";
}

TEST(ColumnAccumulator, SampleReplacementFollowsTheGeneratorDraw) {
    // One draw per value past 512: r = upper 32 bits of the LCG state,
    // replace slot r mod 512 when r mod n < 512.
    ColumnAccumulator a = make(kTypeFloat);
    std::vector<double> expected;
    uint64_t state = 0x853c49e6748fea9bULL;
    for (int i = 0; i < 5000; ++i) {
        const double x = 0.5 + i;
        a.add_double(x);
        // n counts the current value too, so the first draw happens at i = 512 with n = 513. The
        // chance that a value enters the sample falls as 512 / n.
        const uint64_t n = static_cast<uint64_t>(i) + 1;
        if (expected.size() < 512) {
            expected.push_back(x);
            continue;
        }
        // The product is meant to wrap modulo 2^64, which is well defined for unsigned types. A
        // signed state would not give this guarantee.
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const uint32_t r = static_cast<uint32_t>(state >> 32);
        // Acceptance uses r mod n but the slot uses r mod 512, both from the same draw. Taking a
        // second draw, or r mod n as the slot, would give a different sample and fail the
        // comparison.
        if (r % static_cast<uint32_t>(n) < 512) expected[r % 512] = x;
    }
    EXPECT_EQ(a.sample, expected);
    EXPECT_EQ(a.sample_rng, state);
    std::vector<double> first(512);
    for (int i = 0; i < 512; ++i) first[static_cast<size_t>(i)] = 0.5 + i;
    EXPECT_NE(a.sample, first) << "later values must have replaced some of the first";
}

}  // namespace
}  // namespace quarn

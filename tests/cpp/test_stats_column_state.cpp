// A column state fed by blocks: counters, moments, extremes, exact integers,
// text lengths and the reservoir sample.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "column_cells.hpp"
#include "stats/column_state.hpp"

namespace quarn {
namespace {

using namespace cells;

// Feeds hand-made cells to a column state and compares its fields with figures worked out by hand
// or by a second calculation. state_of builds a state from one run of cells, and feed or update
// adds blocks to it, so a later feed continues the same column. Finite numbers reach the moments,
// the range and the sample; integers also reach the exact sum and extremes until the first finite
// double ends purity; texts and lengths reach the length figures. Several tests cut one run into
// blocks of different sizes, because the result must not depend on the cuts.
constexpr double kDblMax = std::numeric_limits<double>::max();

// Holds between blocks for a state of any history, even an empty one: a cell raises the total and
// exactly one of the four other counters.
void expect_invariants(const ColumnState& s) {
    EXPECT_EQ(s.counts.total, s.counts.nulls + s.counts.mismatches + s.counts.values + s.counts.wrong_width);
    EXPECT_LE(s.sample.values.size(), SAMPLE_SIZE);
}

TEST(ColumnState, FreshStateHasTheInitialValues) {
    const ColumnState s;
    EXPECT_EQ(s.type, 0);
    // The minimum starts at the top of the range and the maximum at the bottom, so the first value
    // can replace both by plain comparison.
    EXPECT_EQ(s.range.min, kDblMax);
    EXPECT_EQ(s.range.max, -kDblMax);
    EXPECT_EQ(s.lengths.min, INT64_MAX);
    EXPECT_EQ(s.integers.min, INT64_MAX);
    EXPECT_EQ(s.integers.max, INT64_MIN);
    // The same number as the hexadecimal start value in SampleReplacementFollowsTheGeneratorDraw;
    // another seed would change which values the sample keeps past 512.
    EXPECT_EQ(s.sample.rng, 9600629759793949339ULL);
    EXPECT_TRUE(s.integers.is_pure_int64);
    EXPECT_FALSE(s.distinct.strings_overflowed || s.distinct.doubles_overflowed || s.distinct.ints_overflowed ||
                 s.integers.sum_overflowed);
    expect_invariants(s);
}

TEST(ColumnState, NullsMismatchesAndWrongWidthCells) {
    ColumnState s = state_of(kTypeInt, {null(), null(), mismatch()});
    OwnedBlock width;
    // A block with no ordinary cells and one of the wrong width takes the total from 3 to 4.
    lay_out(width, kTypeInt, {}, /*wrong_width=*/1);
    s.update(width.block);
    EXPECT_EQ(s.counts.total, 4);
    EXPECT_EQ(s.counts.nulls, 2);
    EXPECT_EQ(s.counts.mismatches, 1);
    EXPECT_EQ(s.counts.wrong_width, 1);
    EXPECT_EQ(s.counts.values, 0);
    expect_invariants(s);
}

// Such a number must be turned away before the moments: one NaN added to a running mean would
// leave it NaN for the rest of the column.
TEST(ColumnState, NanAndInfinitiesCountAsNulls) {
    for (const double x : {std::nan(""), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()}) {
        const ColumnState s = state_of(kTypeFloat, {D(x)});
        EXPECT_EQ(s.counts.total, 1);
        EXPECT_EQ(s.counts.nulls, 1);
        EXPECT_EQ(s.counts.values, 0);
        EXPECT_EQ(s.moments.n, 0);
        EXPECT_EQ(s.moments.mean, 0.0);
        EXPECT_EQ(s.range.min, kDblMax);
        EXPECT_TRUE(s.sample.values.empty());
        EXPECT_TRUE(s.integers.is_pure_int64) << "a null does not end integer purity";
        EXPECT_EQ(s.type, kTypeFloat) << "NaN is a value of the block, so it types the column";
    }
}

TEST(ColumnState, LargestFiniteDoubleIsAValue) {
    const ColumnState s = state_of(kTypeFloat, doubles({kDblMax, -kDblMax}));
    EXPECT_EQ(s.counts.values, 2);
    EXPECT_EQ(s.range.min, -kDblMax);
    EXPECT_EQ(s.range.max, kDblMax);
    // The two values lie further apart than a double can express, so a plain running update would
    // step from kDblMax to minus infinity; the finished mean must still be 0.
    EXPECT_EQ(s.moments.finalize().mean, 0.0);
}

// A first value is both the smallest and the largest. Testing the maximum only when the minimum
// did not change would leave it at -kDblMax.
TEST(ColumnState, OneIntegerSetsBothExtremes) {
    const ColumnState s = state_of(kTypeInt, {I(5)});
    EXPECT_EQ(s.range.min, 5.0);
    EXPECT_EQ(s.range.max, 5.0);
}

// m2, m3 and m4 are plain sums of powers of the deviations, not divided by the count. For 1, 2, 3,
// 10 the mean is 4 and the deviations are -3, -2, -1, 6, so m2 = 9 + 4 + 1 + 36 = 50 and m3 = -27
// - 8 - 1 + 216 = 180.
struct MomentCase {
    std::vector<double> values;
    double mean, m2, m3, m4;
};

class ColumnMoments : public ::testing::TestWithParam<MomentCase> {};

TEST_P(ColumnMoments, CentralMomentsMatchTheirDefinitionForAnyBlockSize) {
    const MomentCase& c = GetParam();
    Cells as_ints;
    // The cast drops fractions, so the cases must hold whole numbers for the integer and double
    // runs to agree.
    for (const double x : c.values) as_ints.push_back(I(static_cast<int64_t>(x)));
    for (const size_t block_rows : {size_t{1}, size_t{2}, SIZE_MAX}) {
        for (const ColumnState& s : {state_of(kTypeInt, as_ints, block_rows),
                                     state_of(kTypeFloat, doubles(c.values), block_rows)}) {
            EXPECT_DOUBLE_EQ(s.moments.mean, c.mean) << block_rows;
            // The tolerance is absolute because some cases expect exactly 0, where a relative one
            // would allow no error.
            EXPECT_NEAR(s.moments.m2, c.m2, 1e-9) << block_rows;
            EXPECT_NEAR(s.moments.m3, c.m3, 1e-9) << block_rows;
            EXPECT_NEAR(s.moments.m4, c.m4, 1e-9) << block_rows;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Examples, ColumnMoments,
                         ::testing::Values(MomentCase{{0, 1, 2}, 1, 2, 0, 2},
                                           MomentCase{{1, 2, 3, 10}, 4, 50, 180, 1394},
                                           MomentCase{{7}, 7, 0, 0, 0},
                                           MomentCase{{5, 5, 5}, 5, 0, 0, 0}),
                         [](const ::testing::TestParamInfo<MomentCase>& info) {
                             // Test names may hold only letters, digits and underscores and must
                             // differ, so a negative value in a case would break the name. The
                             // first case becomes Values_0_1_2.
                             std::string name = "Values";
                             for (const double x : info.param.values) name += "_" + std::to_string(static_cast<int>(x));
                             return name;
                         });

TEST(ColumnState, EqualValuesHaveExactlyTheirValueAsMeanAndNoSpread) {
    // 0.1 is not a sum of powers of two: a sum of the values would round.
    const ColumnState s = state_of(kTypeFloat, doubles(std::vector<double>(5000, 0.1)), 1000);
    EXPECT_EQ(s.moments.mean, 0.1);
    EXPECT_EQ(s.moments.m2, 0.0);
    // Skewness divides by a power of the spread; with no spread it must come out as 0 and not as
    // the NaN of 0/0.
    const MomentFigures f = s.moments.finalize();
    EXPECT_EQ(f.stddev, 0.0);
    EXPECT_EQ(f.skewness, 0.0);
}

// The sum keeps the last total that fitted: INT64_MAX + 1 does not fit, so it stays at INT64_MAX.
// Blocks of one row and a single block must freeze at the same value.
TEST(ColumnState, ExactSumFreezesOnOverflowInValueOrder) {
    for (const size_t block_rows : {size_t{1}, SIZE_MAX}) {
        ColumnState s = state_of(kTypeInt, ints({INT64_MAX, 1}), block_rows);
        EXPECT_TRUE(s.integers.sum_overflowed);
        EXPECT_EQ(s.integers.sum, INT64_MAX);
        EXPECT_EQ(s.integers.min, 1);
        EXPECT_EQ(s.integers.max, INT64_MAX);
        feed(s, kTypeInt, {I(-5)});
        EXPECT_EQ(s.integers.sum, INT64_MAX) << "a frozen sum takes no later value";
        EXPECT_EQ(s.integers.min, -5) << "the extremes go on after the sum froze";
        // Frozen at the first overflow, not at the block's end: -3 would have brought it back.
        const ColumnState t = state_of(kTypeInt, ints({INT64_MAX - 1, 5, -3, 2}), block_rows);
        EXPECT_TRUE(t.integers.sum_overflowed);
        EXPECT_EQ(t.integers.sum, INT64_MAX - 1);
    }
}

TEST(ColumnState, ExactSumFreezesOnNegativeOverflow) {
    const ColumnState s = state_of(kTypeInt, ints({INT64_MIN, -1}));
    EXPECT_TRUE(s.integers.sum_overflowed);
    EXPECT_EQ(s.integers.sum, INT64_MIN);
    // The value that overflowed the sum still counts for the extremes.
    EXPECT_EQ(s.integers.min, INT64_MIN);
    EXPECT_EQ(s.integers.max, -1);
}

// Landing exactly on a limit is no overflow, so a check that is one too strict fails here.
TEST(ColumnState, ExactSumReachesTheRangeLimitsWithoutOverflow) {
    const ColumnState a = state_of(kTypeInt, ints({INT64_MAX - 1, 1}));
    EXPECT_FALSE(a.integers.sum_overflowed);
    EXPECT_EQ(a.integers.sum, INT64_MAX);
    const ColumnState b = state_of(kTypeInt, ints({INT64_MIN + 1, -1}));
    EXPECT_FALSE(b.integers.sum_overflowed);
    EXPECT_EQ(b.integers.sum, INT64_MIN);
}

// 2^64 - 1 has no int64 form, so it stops the exact sum at 3 and stays out of the exact extremes,
// while the range and the moments take it as the double 2^64. It is still an integer, so purity
// holds, and it is tracked in the set for big unsigned values.
TEST(ColumnState, UnsignedAboveInt64MaxFreezesSumAndSkipsExactExtremes) {
    const ColumnState s = state_of(kTypeInt, {I(3), U(18446744073709551615ULL), null()});
    EXPECT_TRUE(s.integers.sum_overflowed);
    EXPECT_EQ(s.integers.sum, 3);
    EXPECT_EQ(s.integers.min, 3);
    EXPECT_EQ(s.integers.max, 3);
    EXPECT_EQ(s.counts.values, 2);
    EXPECT_EQ(s.range.max, 1.8446744073709552e19);
    EXPECT_DOUBLE_EQ(s.moments.mean, (3.0 + 1.8446744073709552e19) / 2);
    EXPECT_TRUE(s.integers.is_pure_int64);
    EXPECT_EQ(s.distinct.big_uint_set.size(), 1u);
}

// Up to INT64_MAX an unsigned cell takes the signed path. Here 7 + 0 fits and adding INT64_MAX
// does not, so both sums freeze at 7.
TEST(ColumnState, SmallUnsignedBehavesAsSignedInteger) {
    const ColumnState a = state_of(kTypeInt, {U(7), U(0), U(9223372036854775807ULL)});
    const ColumnState b = state_of(kTypeInt, ints({7, 0, INT64_MAX}));
    EXPECT_EQ(a.integers.sum, b.integers.sum);
    EXPECT_EQ(a.integers.sum_overflowed, b.integers.sum_overflowed);
    EXPECT_EQ(a.integers.min, b.integers.min);
    EXPECT_EQ(a.integers.max, b.integers.max);
    EXPECT_EQ(a.distinct.int_set.size(), 3u);
    EXPECT_TRUE(a.distinct.big_uint_set.empty());
}

TEST(ColumnState, FirstDoubleEndsPurityAndKeepsExactFields) {
    ColumnState s = state_of(kTypeInt, ints({4, -2}));
    // The null leaves purity alone and 1.5 ends it: 4 and -2 move to the double set, which then
    // holds three values, while sum 2, minimum -2 and maximum 4 stay as they were.
    feed(s, kTypeFloat, {null(), D(1.5)});
    EXPECT_FALSE(s.integers.is_pure_int64);
    EXPECT_EQ(s.integers.min, -2);
    EXPECT_EQ(s.integers.max, 4);
    EXPECT_EQ(s.integers.sum, 2);
    EXPECT_TRUE(s.distinct.int_set.empty());
    EXPECT_EQ(s.distinct.double_set.size(), 3u);
    feed(s, kTypeInt, {I(100)});
    EXPECT_EQ(s.integers.max, 4) << "integers after purity touch no exact field";
    EXPECT_EQ(s.integers.sum, 2);
    EXPECT_EQ(s.distinct.double_set.size(), 4u) << "the integer is still tracked, as a double";
}

// A value ends purity, not the type of the block: NaN counts as a null, so nothing here is a
// double to track.
TEST(ColumnState, ADoubleBlockOfOnlyNullsKeepsPurity) {
    ColumnState s = state_of(kTypeInt, ints({4}));
    feed(s, kTypeFloat, {D(std::nan("")), null()});
    EXPECT_TRUE(s.integers.is_pure_int64);
    EXPECT_EQ(s.distinct.int_set.size(), 1u);
}

TEST(ColumnState, TextLengths) {
    const ColumnState s = state_of(kTypeStr, texts({"ab", "abcd"}));
    EXPECT_EQ(s.lengths.min, 2);
    EXPECT_EQ(s.lengths.max, 4);
    EXPECT_EQ(s.lengths.finalize().mean, 3.0);
    EXPECT_EQ(s.counts.values, 2);
    EXPECT_EQ(s.range.min, kDblMax) << "texts touch no numeric field";
    EXPECT_EQ(s.moments.n, 0);
    EXPECT_TRUE(s.sample.values.empty());
    EXPECT_TRUE(s.integers.is_pure_int64);
}

// A text without bytes is not a null: it lowers the minimum length to 0 and takes its own place
// among the distinct texts.
TEST(ColumnState, EmptyTextIsAValueOfLengthZero) {
    const ColumnState s = state_of(kTypeStr, {T("x"), T("")});
    EXPECT_EQ(s.counts.values, 2);
    EXPECT_EQ(s.counts.nulls, 0);
    EXPECT_EQ(s.lengths.min, 0);
    EXPECT_EQ(s.distinct.small_strings.size(), 2u);
}

TEST(ColumnState, LengthValuesCountWithNegativeLengthsAsZero) {
    const ColumnState s = state_of(kTypeList, {L(3), L(-1), null(), L(0)});
    // The negative length is a value too: 3, -1 and 0 make three, and only the null is left out.
    EXPECT_EQ(s.counts.values, 3);
    EXPECT_EQ(s.counts.nulls, 1);
    EXPECT_EQ(s.lengths.min, 0);
    EXPECT_EQ(s.lengths.max, 3);
    EXPECT_EQ(s.distinct.sketch.estimate(), 0) << "lengths without bytes feed no estimate";
}

TEST(ColumnState, SampleKeepsTheFirst512ValuesInOrder) {
    std::vector<int64_t> values;
    for (int i = 0; i < 512; ++i) values.push_back(i);
    // Blocks of 100 do not divide 512, so the sample fills up in the middle of a block.
    const ColumnState s = state_of(kTypeInt, ints(values), 100);
    ASSERT_EQ(s.sample.values.size(), 512u);
    for (int i = 0; i < 512; ++i) EXPECT_EQ(s.sample.values[static_cast<size_t>(i)], i);
    EXPECT_EQ(s.sample.rng, SAMPLE_RNG_SEED) << "no draw while the sample fills";
}

TEST(ColumnState, SampleReplacementFollowsTheGeneratorDraw) {
    // One draw per value past 512: r = upper 32 bits of the LCG state,
    // replace slot r mod 512 when r mod n < 512.
    Cells run;
    std::vector<double> expected;
    uint64_t state = 0x853c49e6748fea9bULL;
    for (int i = 0; i < 5000; ++i) {
        const double x = 0.5 + i;
        run.push_back(D(x));
        if (i % 7 == 0) run.push_back(null());  // nulls take no draw
        // n counts the values up to and including this one, without nulls. The first draw comes at
        // i = 512, where n is 513.
        const uint64_t n = static_cast<uint64_t>(i) + 1;
        if (expected.size() < 512) {
            expected.push_back(x);
            continue;
        }
        // The state advances before it is read, and the unsigned product wraps modulo 2^64 as the
        // generator needs.
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const uint32_t r = static_cast<uint32_t>(state >> 32);
        // The same r decides twice. With r = 1000 and n = 600, 1000 mod 600 = 400 is below 512, so
        // the value is kept, in slot 1000 mod 512 = 488.
        if (r % static_cast<uint32_t>(n) < 512) expected[r % 512] = x;
    }
    for (const size_t block_rows : {size_t{1}, size_t{300}, SIZE_MAX}) {
        const ColumnState s = state_of(kTypeFloat, run, block_rows);
        EXPECT_EQ(s.sample.values, expected) << block_rows;
        // Comparing the generator state also catches a draw too many or too few that happens to
        // leave the sample unchanged.
        EXPECT_EQ(s.sample.rng, state) << block_rows;
    }
    std::vector<double> first(512);
    for (int i = 0; i < 512; ++i) first[static_cast<size_t>(i)] = 0.5 + i;
    EXPECT_NE(expected, first) << "later values must have replaced some of the first";
}

}  // namespace
}  // namespace quarn

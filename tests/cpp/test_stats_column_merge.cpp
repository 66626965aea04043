// ColumnState::merge (type reconciliation, then the member states), the
// published moments and the histogram.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "column_cells.hpp"
#include "stats/column_state.hpp"

namespace quarn {
namespace {

using namespace cells;

// A typed state without cells. It serves as an empty merge partner and as the start of chunks that
// may never receive a cell.
ColumnState make(int32_t type) {
    ColumnState s;
    s.name = "c";
    s.type = type;
    return s;
}

ColumnState bools(int trues, int falses) {
    Cells run;
    for (int i = 0; i < trues; ++i) run.push_back(D(1.0));
    for (int i = 0; i < falses; ++i) run.push_back(D(0.0));
    return state_of(kTypeBool, run);
}

// The texts are all different, so count is also the number of distinct values; a later test relies
// on this to pass the distinct limit.
ColumnState text_state(int count) {
    Cells run;
    for (int i = 0; i < count; ++i) run.push_back(T("text" + std::to_string(i)));
    return state_of(kTypeStr, run);
}

// A merge may move cells between counters, as when values become mismatches, but must keep the
// sum. Wrong-width records are the fourth part of the total here.
void expect_invariants(const ColumnState& s) {
    EXPECT_EQ(s.counts.total, s.counts.nulls + s.counts.mismatches + s.counts.values + s.counts.wrong_width);
    EXPECT_LE(s.sample.values.size(), SAMPLE_SIZE);
}

// Purity has to be passed along because it decides which set is listed: an int column that lost it
// in a merge is listed from its doubles.
DistinctListing listing(const ColumnState& s) {
    return s.distinct.finalize(s.type, s.integers.is_pure_int64).listing;
}

// A state without values has no real range, so 0.0 is passed for both ends in place of whatever
// the range holds.
std::array<int64_t, kHistogramBins> histogram(const ColumnState& s) {
    const bool any = s.counts.values > 0;
    return s.sample.histogram(any ? s.range.min : 0.0, any ? s.range.max : 0.0, s.counts.values);
}

// The side with the higher number gives a merged column its type, so these values settle which
// side's cells may turn into mismatches. Unlisted codes such as -3 rank with unknown.
TEST(ColumnMerge, TypePriority) {
    EXPECT_EQ(type_priority(kTypeFloat), 5);
    EXPECT_EQ(type_priority(kTypeInt), 4);
    EXPECT_EQ(type_priority(kTypeDatetime), 3);
    EXPECT_EQ(type_priority(kTypeStr), 2);
    EXPECT_EQ(type_priority(kTypeBool), 1);
    EXPECT_EQ(type_priority(kTypeUnknown), 0);
    EXPECT_EQ(type_priority(-3), 0);
}

TEST(ColumnMerge, EmptyOtherChangesNothingButTheBudget) {
    ColumnState a = state_of(kTypeInt, ints({4, 8}));
    a.distinct.set_budget = 1000;
    ColumnState other = make(kTypeFloat);
    other.distinct.set_budget = 24;
    const ColumnState before = a;
    a.merge(other);
    EXPECT_EQ(a.type, kTypeInt);
    EXPECT_EQ(a.counts.total, before.counts.total);
    EXPECT_EQ(a.moments.mean, before.moments.mean);
    EXPECT_EQ(a.sample.values, before.sample.values);
    EXPECT_EQ(a.sample.rng, before.sample.rng);
    EXPECT_TRUE(a.integers.is_pure_int64);
    EXPECT_EQ(a.distinct.int_set.size(), 2u);
    // The budgets add up, 1000 + 24, even though the other side has no cells. Returning early for
    // an empty partner before this step would lose its share.
    EXPECT_EQ(a.distinct.set_budget, 1024u) << "a merged column holds both budgets";
}

// Adding the sums of the parts is not enough, as each is taken around its own mean. {1, 2} has
// mean 1.5 and m2 0.5, {3, 10} has mean 6.5 and m2 24.5; the distance of 5 between the means adds
// 25 * 2 * 2 / 4 = 25, which gives 50. The splits also cover single values and a part without
// values.
TEST(ColumnMerge, MomentsOfPartsEqualOnePass) {
    const std::vector<std::vector<std::vector<int64_t>>> splits = {
        {{1, 2}, {3, 10}}, {{1}, {2, 3, 10}}, {{1, 2, 3}, {10}}, {{}, {1, 2, 3, 10}}, {{1}, {2}, {3}, {10}}};
    for (const auto& parts : splits) {
        std::vector<ColumnState> states;
        for (const auto& part : parts) {
            ColumnState s = state_of(kTypeInt, ints(part));
            // The null makes this part differ from a fresh state: it has a count to merge but no
            // values, so a division by its value count must be avoided.
            if (part.empty()) feed(s, kTypeInt, {null()});  // a part with cells but no values
            states.push_back(std::move(s));
        }
        for (size_t k = 1; k < states.size(); ++k) states[0].merge(states[k]);
        const ColumnState& m = states[0];
        EXPECT_EQ(m.counts.values, 4);
        EXPECT_DOUBLE_EQ(m.moments.mean, 4.0);
        EXPECT_NEAR(m.moments.m2, 50.0, 1e-9);
        EXPECT_NEAR(m.moments.m3, 180.0, 1e-9);
        EXPECT_NEAR(m.moments.m4, 1394.0, 1e-9);
        EXPECT_EQ(m.integers.sum, 16);
        EXPECT_EQ(m.integers.min, 1);
        EXPECT_EQ(m.integers.max, 10);
        EXPECT_EQ(m.range.min, 1.0);
        EXPECT_EQ(m.range.max, 10.0);
    }
}

// Int outranks text, so the three texts leave the values and become mismatches. The mean stays 28
// / 7 = 4, not diluted by cells without a number.
TEST(ColumnMerge, TextValuesBecomeMismatchesInAnIntColumn) {
    ColumnState a = state_of(kTypeInt, ints({1, 2, 3, 4, 5, 6, 7}));
    a.merge(text_state(3));
    EXPECT_EQ(a.type, kTypeInt);
    EXPECT_EQ(a.counts.values, 7);
    EXPECT_EQ(a.counts.mismatches, 3);
    EXPECT_DOUBLE_EQ(a.moments.mean, 4.0);
    EXPECT_TRUE(a.integers.is_pure_int64);
    expect_invariants(a);
}

// The receiver is on the losing side here. It must turn its own 4 texts into mismatches before the
// float numbers come in, while its null stays a null.
TEST(ColumnMerge, StrReceiverTakesTheFloatTypeAndItsTextsBecomeMismatches) {
    ColumnState a = text_state(4);
    feed(a, kTypeStr, {null()});
    a.merge(state_of(kTypeFloat, doubles({1.5, 2.5})));
    EXPECT_EQ(a.type, kTypeFloat);
    EXPECT_EQ(a.counts.values, 2);
    EXPECT_EQ(a.counts.mismatches, 4);
    EXPECT_EQ(a.counts.nulls, 1);
    EXPECT_DOUBLE_EQ(a.moments.mean, 2.0);
    EXPECT_EQ(a.range.min, 1.5);
    EXPECT_EQ(a.range.max, 2.5);
    EXPECT_FALSE(a.integers.is_pure_int64);
    EXPECT_EQ(listing(a).values, (std::vector<std::string>{"1.500000", "2.500000"}));
    expect_invariants(a);
}

// Int and float values are both numbers, so none becomes a mismatch: (1 + 3 + 2.5) / 3. The
// integers move to the double listing and gain six decimals.
TEST(ColumnMerge, FloatBeatsIntAndCombinesBothSides) {
    ColumnState a = state_of(kTypeInt, ints({1, 3}));
    a.merge(state_of(kTypeFloat, doubles({2.5})));
    EXPECT_EQ(a.type, kTypeFloat);
    EXPECT_EQ(a.counts.values, 3);
    EXPECT_EQ(a.counts.mismatches, 0);
    EXPECT_NEAR(a.moments.mean, 6.5 / 3, 1e-15);
    EXPECT_EQ(listing(a).values, (std::vector<std::string>{"1.000000", "2.500000", "3.000000"}));
}

// The means 0.2 and 0.6 are weighted by their counts. Both sides have 10 values, so 8 true out of
// 20 gives 0.4.
TEST(ColumnMerge, BoolMeansCombineByCount) {
    ColumnState a = bools(2, 8);
    a.merge(bools(6, 4));
    EXPECT_EQ(a.type, kTypeBool);
    EXPECT_EQ(a.counts.values, 20);
    EXPECT_DOUBLE_EQ(a.moments.mean, 0.4);
}

TEST(ColumnMerge, BoolChunkInAnIntColumnLeavesItsValuesOut) {
    // Receiver bool: its values become mismatches; the int side's numbers stand alone.
    ColumnState a = bools(3, 2);
    a.merge(state_of(kTypeInt, ints({10, 20, 30})));
    EXPECT_EQ(a.type, kTypeInt);
    EXPECT_EQ(a.counts.values, 3);
    EXPECT_EQ(a.counts.mismatches, 5);
    EXPECT_DOUBLE_EQ(a.moments.mean, 20.0);
    EXPECT_EQ(a.range.min, 10.0);
    EXPECT_EQ(a.sample.values, (std::vector<double>{10, 20, 30})) << "mismatched values leave the sample";
    EXPECT_FALSE(a.integers.is_pure_int64);
    // Other bool: the same from the other side.
    ColumnState b = state_of(kTypeInt, ints({10, 20, 30}));
    b.merge(bools(3, 2));
    EXPECT_EQ(b.counts.values, 3);
    EXPECT_EQ(b.counts.mismatches, 5);
    EXPECT_EQ(b.range.max, 30.0);
    EXPECT_EQ(b.sample.values, (std::vector<double>{10, 20, 30}));
    // The bins must count the three integers only; the five boolean values would make 8 if they
    // had stayed in the sample.
    int64_t total = 0;
    for (const int64_t n : histogram(b)) total += n;
    EXPECT_EQ(total, 3);
    // Not pure any more: listed from the double set, as integers.
    const DistinctListing l = listing(b);
    EXPECT_TRUE(l.available);
    EXPECT_NE(std::find(l.values.begin(), l.values.end(), "20"), l.values.end());
}

TEST(ColumnMerge, BoolValuesInATextColumnCountInTheMeanLengthWithoutALength) {
    // A text column that received a bool chunk: its values stay values and
    // count in the mean length, with no length of their own.
    ColumnState a = state_of(kTypeStr, texts({"abcd", "ab"}));
    a.merge(bools(1, 1));
    EXPECT_EQ(a.type, kTypeStr);
    EXPECT_EQ(a.counts.values, 4);
    EXPECT_EQ(a.counts.mismatches, 0);
    const LengthFigures l = a.lengths.finalize();
    EXPECT_EQ(l.min, 2);
    EXPECT_EQ(l.max, 4);
    // The lengths 4 and 2 are divided by all four values, 6 / 4 = 1.5. The minimum stays 2, so the
    // booleans do not count as texts of length 0.
    EXPECT_DOUBLE_EQ(l.mean, 1.5);
    ColumnState b = bools(1, 1);
    b.merge(state_of(kTypeStr, texts({"abcd", "ab"})));
    EXPECT_EQ(b.type, kTypeStr);
    EXPECT_DOUBLE_EQ(b.lengths.finalize().mean, 1.5);
    EXPECT_EQ(b.lengths.finalize().min, 2);
}

// INT64_MAX - 1 + 2 does not fit, so the receiver keeps its own sum as it stood, while the
// extremes still merge.
TEST(ColumnMerge, ExactSumOverflowFreezesTheSum) {
    ColumnState a = state_of(kTypeInt, ints({INT64_MAX - 1}));
    a.merge(state_of(kTypeInt, ints({2})));
    EXPECT_TRUE(a.integers.sum_overflowed);
    EXPECT_EQ(a.integers.sum, INT64_MAX - 1);
    EXPECT_EQ(a.integers.max, INT64_MAX - 1);
    EXPECT_EQ(a.integers.min, 2);
    ColumnState b = state_of(kTypeInt, ints({-1}));
    b.merge(state_of(kTypeInt, ints({INT64_MAX, 1})));  // the other side froze its own sum
    EXPECT_TRUE(b.integers.sum_overflowed);
    // Adding the other side's stored INT64_MAX to -1 would fit, but that sum already lacks a
    // value. Its flag must therefore carry over and freeze the receiver at -1.
    EXPECT_EQ(b.integers.sum, -1);
}

// The receiver has cells but no values, so its extremes are still start values. They must give way
// to the other side's figures and not appear in the result.
TEST(ColumnMerge, ExactIntegersOfAnEmptyReceiverComeFromTheOther) {
    ColumnState a = state_of(kTypeInt, {null()});
    a.merge(state_of(kTypeInt, ints({-4, 9})));
    EXPECT_EQ(a.integers.min, -4);
    EXPECT_EQ(a.integers.max, 9);
    EXPECT_EQ(a.integers.sum, 5);
    EXPECT_EQ(a.range.min, -4.0);
}

// The four lengths 2, 1, 7 and 4 add up to 14, a mean of 3.5; averaging the two means, 2 and 4,
// would give 3. The empty receiver ends with the other side's own mean, 12 / 3 = 4.
TEST(ColumnMerge, TextLengthsCombineByCount) {
    ColumnState a = state_of(kTypeStr, texts({"ab"}));
    const ColumnState b = state_of(kTypeStr, texts({"a", "abcdefg", "abcd"}));
    a.merge(b);
    EXPECT_EQ(a.lengths.min, 1);
    EXPECT_EQ(a.lengths.max, 7);
    EXPECT_DOUBLE_EQ(a.lengths.finalize().mean, 14.0 / 4);
    ColumnState empty = state_of(kTypeStr, {null()});
    empty.merge(b);
    EXPECT_EQ(empty.lengths.min, 1);
    EXPECT_EQ(empty.lengths.max, 7);
    EXPECT_DOUBLE_EQ(empty.lengths.finalize().mean, 4.0);
}

// The two value ranges do not overlap, so each sampled value shows its side and a value taken
// twice would shrink the set. With 600 candidates for 512 places, at least 512 - 300 = 212 must
// come from either side.
TEST(ColumnMerge, SamplesOfTwo300sMergeTo512DistinctValues) {
    std::vector<double> first;
    std::vector<double> second;
    for (int i = 0; i < 300; ++i) {
        first.push_back(i);
        second.push_back(1000 + i);
    }
    ColumnState a = state_of(kTypeFloat, doubles(first));
    a.merge(state_of(kTypeFloat, doubles(second)));
    ASSERT_EQ(a.sample.values.size(), 512u);
    const std::set<double> unique(a.sample.values.begin(), a.sample.values.end());
    EXPECT_EQ(unique.size(), 512u);
    const auto from_a = std::count_if(a.sample.values.begin(), a.sample.values.end(), [](double x) { return x < 1000; });
    EXPECT_GE(from_a, 212);  // at most 300 from either side
    EXPECT_LE(from_a, 300);
    EXPECT_NE(a.sample.rng, SAMPLE_RNG_SEED) << "the shuffles and draws used the receiver's generator";
}

// 200 + 300 values fit into 512 places, so nothing has to be dropped and the other sample simply
// follows the receiver's.
TEST(ColumnMerge, SamplesOf200And300AppendInOrder) {
    std::vector<int64_t> first;
    std::vector<int64_t> second;
    std::vector<double> expected;
    for (int i = 0; i < 200; ++i) {
        first.push_back(i);
        expected.push_back(i);
    }
    for (int i = 0; i < 300; ++i) {
        second.push_back(-i);
        expected.push_back(-i);
    }
    ColumnState a = state_of(kTypeInt, ints(first));
    a.merge(state_of(kTypeInt, ints(second)));
    EXPECT_EQ(a.sample.values, expected);
}

// The other side saw 600 values, so its sample has already gone through replacements. It must be
// taken over slot by slot, not drawn again.
TEST(ColumnMerge, SampleOfAnEmptyReceiverIsTheOthers) {
    ColumnState a = state_of(kTypeInt, {null()});
    std::vector<int64_t> values;
    for (int i = 0; i < 600; ++i) values.push_back(i);
    const ColumnState b = state_of(kTypeInt, ints(values));
    a.merge(b);
    EXPECT_EQ(a.sample.values, b.sample.values);
}

// The expected figures are the sample versions: for 1, 2, 3, 10 the variance is 50 / 3, not 50 /
// 4, and skewness and excess kurtosis carry the matching small-sample corrections. Those
// corrections divide by n - 2 and n - 3, so too few values give 0: two values have no skewness and
// three no kurtosis.
struct FinalizeCase {
    const char* what;
    std::vector<double> values;
    int nulls;
    double mean, variance, skewness, kurtosis, null_pct;
};

TEST(ColumnFinalize, PublishedStatistics) {
    const std::vector<FinalizeCase> cases = {
        {"1,2,3", {1, 2, 3}, 0, 2, 1, 0, 0, 0},
        {"1,2,3,10", {1, 2, 3, 10}, 0, 4, 50.0 / 3, 1.7636, 3.2279, 0},
        {"constant", {5, 5, 5}, 0, 5, 0, 0, 0, 0},
        {"one value and a null", {7}, 1, 7, 0, 0, 0, 50},
        {"two values", {1, 3}, 2, 2, 2, 0, 0, 50},
        {"nothing", {}, 0, 0, 0, 0, 0, 0},
        {"only nulls", {}, 4, 0, 0, 0, 0, 100},
    };
    for (const FinalizeCase& c : cases) {
        Cells run = doubles(c.values);
        for (int i = 0; i < c.nulls; ++i) run.push_back(null());
        const ColumnState s = state_of(kTypeFloat, run);
        const MomentFigures m = s.moments.finalize();
        const CountFigures counts = s.counts.finalize();
        EXPECT_DOUBLE_EQ(m.mean, c.mean) << c.what;
        EXPECT_NEAR(m.variance, c.variance, 1e-12) << c.what;
        EXPECT_NEAR(m.stddev, std::sqrt(c.variance), 1e-12) << c.what;
        // The expected skewness and kurtosis are written with four decimals, which sets this wider
        // tolerance.
        EXPECT_NEAR(m.skewness, c.skewness, 1e-4) << c.what;
        EXPECT_NEAR(m.kurtosis, c.kurtosis, 1e-4) << c.what;
        EXPECT_DOUBLE_EQ(counts.null_pct, c.null_pct) << c.what;
        EXPECT_EQ(counts.mismatch_pct, 0.0) << c.what;
    }
}

// Four records, one of each kind: a value, a mismatch, a null and a wrong-width record. The last
// counts in the total of 4 but not as a mismatch, so both percentages are 1 / 4.
TEST(ColumnFinalize, MismatchPercentage) {
    ColumnState s = state_of(kTypeStr, {T("x"), mismatch(), null()});
    OwnedBlock width;
    lay_out(width, kTypeStr, {}, 1);
    s.update(width.block);
    const CountFigures counts = s.counts.finalize();
    EXPECT_DOUBLE_EQ(counts.mismatch_pct, 25.0);
    EXPECT_DOUBLE_EQ(counts.null_pct, 25.0);
}

// Finalizing returns a separate set of figures and leaves the running state as it was. The earlier
// mean of 1.5 does not change with the merge, and the merge still has the raw sums it needs.
TEST(ColumnFinalize, FinalizeLeavesTheStateMergeable) {
    ColumnState a = state_of(kTypeInt, ints({1, 2}));
    const MomentFigures before = a.moments.finalize();
    (void)a.distinct.finalize(a.type, true);
    a.merge(state_of(kTypeInt, ints({3, 10})));
    EXPECT_EQ(before.mean, 1.5);
    EXPECT_DOUBLE_EQ(a.moments.finalize().mean, 4.0);
    EXPECT_EQ(listing(a).values, (std::vector<std::string>{"1", "10", "2", "3"}));
}

struct HistogramCase {
    const char* what;
    std::vector<double> values;
    std::array<int64_t, 16> bins;
};

// For 0 to 9 a bin is 9 / 16 = 0.5625 wide: 2 falls at 3.55, bin 3, and 9 falls at 16 and is put
// into the last bin, 15. For the widest range max - min overflows a double, yet 0.0 must still
// land in the middle bin, 8.
TEST(ColumnHistogram, Bins) {
    // With equal values there is no bin width to divide by. The first bin takes the full value
    // count of 1000, although the sample holds only 512; with a real range the bins count just the
    // sample.
    std::vector<double> equal(1000, 3.5);
    std::vector<double> spread;
    for (int i = 0; i < 4096; ++i) spread.push_back(i);  // sample: 512 values over the whole range
    const double big = std::numeric_limits<double>::max();
    const std::vector<HistogramCase> cases = {
        {"0..9", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 1, 0, 1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 0, 1, 1}},
        {"equal values", equal, {1000}},
        {"no values", {}, {}},
        {"the widest range", {-big, 0.0, big}, {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1}},
    };
    for (const HistogramCase& c : cases) EXPECT_EQ(histogram(state_of(kTypeFloat, doubles(c.values))), c.bins) << c.what;
    int64_t total = 0;
    for (const int64_t n : histogram(state_of(kTypeFloat, doubles(spread)))) total += n;
    EXPECT_EQ(total, 512) << "the bins count the sample";
}

// --- Merging any split equals one pass --------------------------------------

enum class Feed { kSmallInts, kIntsAndBigUints, kDoubles, kIntsThenDoubles, kTexts, kBools };

// One cell of a feed.
Cell next_cell(Feed kind, std::mt19937_64& rng) {
    // One draw decides the whole cell, so the values depend only on the seed and the position, not
    // on how the cells are cut later.
    const uint64_t r = rng();
    if (r % 17 == 0) return null();
    switch (kind) {
        case Feed::kSmallInts: return I(static_cast<int64_t>(r % 2001) - 1000);
        case Feed::kIntsAndBigUints:
            // UINT64_MAX minus at most 45 is always above INT64_MAX. Only ten such values occur,
            // since r is a multiple of 5 here, so chunks share many of them and the merge has to
            // drop duplicates.
            return r % 5 == 0 ? U(UINT64_MAX - r % 50) : I(static_cast<int64_t>(r % 300));
        // Steps of 1/8 are exact in binary, so the distinct values and the range, -40 to 84.5,
        // carry no rounding of their own.
        case Feed::kDoubles: return D(static_cast<double>(r % 997) / 8.0 - 40.0);
        case Feed::kIntsThenDoubles:
            // Integers and doubles in one float column: blocks of either form.
            return r % 9 == 0 ? D(static_cast<double>(r % 100) + 0.5) : I(static_cast<int64_t>(r % 500));
        // A length of 0 to 6 includes the empty text, which must count as a value and not as a
        // null.
        case Feed::kTexts: return T(std::string(r % 7, static_cast<char>('a' + r % 23)));
        case Feed::kBools: return D(r % 3 == 0 ? 1.0 : 0.0);
    }
    return null();
}

int32_t type_of(Feed kind) {
    switch (kind) {
        case Feed::kDoubles:
        case Feed::kIntsThenDoubles: return kTypeFloat;
        case Feed::kTexts: return kTypeStr;
        case Feed::kBools: return kTypeBool;
        default: return kTypeInt;
    }
}

// Feeds cells[begin, end) as blocks of at most block_rows cells, a new block
// wherever the value form changes (a block holds one form).
void feed_runs(ColumnState& s, int32_t type, const Cells& cells, size_t begin, size_t end, size_t block_rows) {
    size_t i = begin;
    while (i < end) {
        Cells run;
        ValueForm form = ValueForm::kNone;
        size_t j = i;
        for (; j < end && run.size() < block_rows; ++j) {
            const Cell& c = cells[j];
            if (c.kind != CellKind::kNull) {
                // A null has no form and joins the run around it: an integer, a null, then a
                // double gives one block with the first two cells and another with the double. The
                // break leaves j on the differing cell, so that cell opens the next run.
                if (form != ValueForm::kNone && c.form != form) break;
                form = c.form;
            }
            run.push_back(c);
        }
        OwnedBlock owned;
        lay_out(owned, type, run);
        s.update(owned.block);
        // This always moves forward as long as block_rows is at least 1, since the first cell of a
        // run is accepted in any form. With 0 the loop would never end.
        i = j;
    }
}

// The tolerance grows with the expected value but does not fall below 1e-9, so results close to
// zero do not fail on rounding alone.
void expect_near_relative(double a, double b, const char* what) {
    EXPECT_NEAR(a, b, 1e-9 * std::max(1.0, std::fabs(b))) << what;
}

// Feeds the same random cells once as a whole and once as merged chunks, then compares the two
// states. The figures that do not depend on order must be equal, the moments close, and for the
// sample only its size is fixed.
TEST(ColumnMerge, AnySplitMergesToTheOnePassResult) {
    for (const Feed kind : {Feed::kSmallInts, Feed::kIntsAndBigUints, Feed::kDoubles, Feed::kIntsThenDoubles,
                            Feed::kTexts, Feed::kBools}) {
        for (uint64_t seed = 1; seed <= 6; ++seed) {
            // The cuts have a generator of their own, apart from the one for values. The factor 31
            // is larger than the number of feeds, so each pair of seed and feed gets its own cuts.
            std::mt19937_64 cut_rng(seed * 31 + static_cast<uint64_t>(kind));
            const size_t n = 2000 + cut_rng() % 3000;
            const size_t parts = 1 + cut_rng() % 8;
            std::vector<size_t> cuts{0, n};
            // Cuts may repeat or fall on 0, which makes empty chunks. They are wanted here, as
            // merging with an empty side is one of the cases under test.
            for (size_t k = 1; k < parts; ++k) cuts.push_back(cut_rng() % n);
            std::sort(cuts.begin(), cuts.end());
            const size_t block_rows = 1 + cut_rng() % 700;

            std::mt19937_64 value_rng(seed);
            Cells cells;
            for (size_t i = 0; i < n; ++i) cells.push_back(next_cell(kind, value_rng));
            const int32_t type = type_of(kind);
            ColumnState whole = make(type);
            // With no limit on rows, a block ends only where the value form changes, so the
            // reference uses the longest blocks possible.
            feed_runs(whole, type, cells, 0, n, SIZE_MAX);
            std::vector<ColumnState> chunks(cuts.size() - 1, make(type));
            for (size_t k = 0; k + 1 < cuts.size(); ++k) feed_runs(chunks[k], type, cells, cuts[k], cuts[k + 1], block_rows);
            for (size_t k = 1; k < chunks.size(); ++k) chunks[0].merge(chunks[k]);
            ColumnState& merged = chunks[0];

            SCOPED_TRACE("feed " + std::to_string(static_cast<int>(kind)) + " seed " + std::to_string(seed));
            EXPECT_EQ(merged.type, whole.type);
            EXPECT_EQ(merged.counts.total, whole.counts.total);
            EXPECT_EQ(merged.counts.nulls, whole.counts.nulls);
            EXPECT_EQ(merged.counts.values, whole.counts.values);
            EXPECT_EQ(merged.counts.mismatches, whole.counts.mismatches);
            expect_invariants(merged);
            EXPECT_EQ(merged.range.min, whole.range.min);
            EXPECT_EQ(merged.range.max, whole.range.max);
            EXPECT_EQ(merged.integers.is_pure_int64, whole.integers.is_pure_int64);
            // Once a double has arrived, what the exact fields hold depends on where the cuts
            // fell, so they are compared only for a column that stayed pure.
            if (whole.integers.is_pure_int64) {
                EXPECT_EQ(merged.integers.min, whole.integers.min);
                EXPECT_EQ(merged.integers.max, whole.integers.max);
                EXPECT_EQ(merged.integers.sum, whole.integers.sum);
                EXPECT_EQ(merged.integers.sum_overflowed, whole.integers.sum_overflowed);
            }
            expect_near_relative(merged.moments.mean, whole.moments.mean, "mean");
            expect_near_relative(merged.moments.m2, whole.moments.m2, "m2");
            // Positive and negative cubes can cancel until m3 is close to zero, which would make a
            // tolerance relative to m3 itself far too tight. m2 to the power 1.5 has the same
            // scale as m3 without the cancelling.
            EXPECT_NEAR(merged.moments.m3, whole.moments.m3, 1e-8 * std::max(1.0, std::pow(whole.moments.m2, 1.5)))
                << "m3";
            expect_near_relative(merged.moments.m4, whole.moments.m4, "m4");
            EXPECT_EQ(merged.lengths.min, whole.lengths.min);
            EXPECT_EQ(merged.lengths.max, whole.lengths.max);
            EXPECT_EQ(merged.lengths.finalize().mean, whole.lengths.finalize().mean);
            const size_t numeric_values = kind == Feed::kTexts ? 0 : static_cast<size_t>(whole.counts.values);
            // Which values are kept depends on the draws, and those differ between one pass and a
            // merge. Texts do not enter the sample, so its size is 0 for them.
            EXPECT_EQ(merged.sample.values.size(), std::min(SAMPLE_SIZE, numeric_values));
            const DistinctListing a = listing(merged);
            const DistinctListing b = listing(whole);
            EXPECT_EQ(a.available, b.available);
            EXPECT_EQ(a.values, b.values);
            EXPECT_EQ(merged.distinct.sketch.estimate(), whole.distinct.sketch.estimate());
        }
    }
}

// The limit applies to distinct values after the union, not to the sum of the chunk sizes. Chunks
// of 40000 with stride 30000 cover 2 * 30000 + 40000 = 100000 values, which just fits although the
// sizes add up to 120000; with stride 40000 nothing overlaps and 120000 is too many.
TEST(ColumnMerge, DistinctCapAppliesToTheUnionOfChunks) {
    struct Case {
        int64_t per_chunk;
        int64_t stride;  // chunk k holds k*stride .. k*stride + per_chunk - 1
        bool overflowed;
    };
    for (const Case& c : {Case{40000, 30000, false}, Case{40000, 40000, true}, Case{50000, 25000, false}}) {
        std::vector<ColumnState> chunks;
        for (int64_t k = 0; k < 3; ++k) {
            std::vector<int64_t> values;
            for (int64_t i = 0; i < c.per_chunk; ++i) values.push_back(k * c.stride + i);
            chunks.push_back(state_of(kTypeInt, ints(values), 4096));
        }
        chunks[0].merge(chunks[1]);
        chunks[0].merge(chunks[2]);
        EXPECT_EQ(chunks[0].distinct.ints_overflowed, c.overflowed) << c.per_chunk << " / " << c.stride;
        EXPECT_LE(chunks[0].distinct.int_set.size(), DISTINCT_CAP);
    }
}

// An incomplete set cannot be repaired by a merge, so the overflow passes to the receiver and its
// own set is emptied. In a float column the other side's integers would have joined the doubles,
// so there the doubles are marked as overflowed.
TEST(ColumnMerge, OverflowedIntegersOfTheOtherSide) {
    std::vector<int64_t> many;
    for (int64_t i = 0; i <= 100000; ++i) many.push_back(i);
    const ColumnState overflowed = state_of(kTypeInt, ints(many), 4096);
    ASSERT_TRUE(overflowed.distinct.ints_overflowed);

    ColumnState pure = state_of(kTypeInt, ints({1, 2}));
    pure.merge(overflowed);
    EXPECT_TRUE(pure.distinct.ints_overflowed);
    EXPECT_TRUE(pure.distinct.int_set.empty());

    ColumnState mixed = state_of(kTypeFloat, doubles({0.5}));
    mixed.merge(overflowed);
    EXPECT_TRUE(mixed.distinct.doubles_overflowed);
    EXPECT_TRUE(mixed.distinct.double_set.empty());
}

TEST(ColumnMerge, TextSetsUnite) {
    ColumnState a = state_of(kTypeStr, texts({"x", "y"}));
    a.merge(state_of(kTypeStr, texts({"y", "z"})));
    EXPECT_TRUE(a.distinct.small_strings.empty()) << "a receiver flushes its small list";
    // The shared "y" is stored once, so x, y and z remain. Merging in 100001 distinct texts then
    // ends the exact tracking, and the three stored here go as well.
    EXPECT_EQ(a.distinct.string_set.size(), 3u);
    const ColumnState full = text_state(100001);
    ASSERT_TRUE(full.distinct.strings_overflowed);
    a.merge(full);
    EXPECT_TRUE(a.distinct.strings_overflowed);
    EXPECT_TRUE(a.distinct.string_set.empty());
}

}  // namespace
}  // namespace quarn

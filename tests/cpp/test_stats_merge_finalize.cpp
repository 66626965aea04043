// ColumnAccumulator::merge, finalize and histogram.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "stats/column_accumulator.hpp"

namespace quarn {
namespace {

// The builders below start from this accumulator without cells and feed it through the add methods
// one cell at a time, so merge and finalize get states that a cell-by-cell read would give.
ColumnAccumulator make(int32_t type) {
    ColumnAccumulator acc;
    acc.name = "c";
    acc.type = type;
    return acc;
}

ColumnAccumulator ints(std::initializer_list<int64_t> values) {
    ColumnAccumulator a = make(kTypeInt);
    for (const int64_t v : values) a.add_int(v);
    return a;
}

// Bools go in as doubles, 1.0 for true and 0.0 for false, so the mean is the share of trues:
// bools(2, 8) has mean 0.2.
ColumnAccumulator bools(int trues, int falses) {
    ColumnAccumulator a = make(kTypeBool);
    for (int i = 0; i < trues; ++i) a.add_double(1.0);
    for (int i = 0; i < falses; ++i) a.add_double(0.0);
    return a;
}

// text0, text1 and so on all differ, so `count` is also the number of distinct values, which the
// overflow check in TextSetsUnite relies on.
ColumnAccumulator texts(int count) {
    ColumnAccumulator a = make(kTypeStr);
    for (int i = 0; i < count; ++i) {
        const std::string s = "text" + std::to_string(i);
        a.add_string(s.data(), s.size());
    }
    return a;
}

ColumnAccumulator floats(const std::vector<double>& values) {
    ColumnAccumulator a = make(kTypeFloat);
    for (const double x : values) a.add_double(x);
    return a;
}

// A cell is null, mismatched, valid or a parse error, and counts once. `missing_count` and
// `invalid_count` repeat two of those counts, so a merge that turns values into mismatches must
// update both fields of the pair.
void expect_invariants(const ColumnAccumulator& a) {
    EXPECT_EQ(a.total_count, a.null_count + a.type_mismatch_count + a.valid_count + a.parse_error_count);
    EXPECT_EQ(a.missing_count, a.null_count);
    EXPECT_EQ(a.invalid_count, a.type_mismatch_count);
    EXPECT_LE(a.sample.size(), SAMPLE_SIZE);
}

TEST(ColumnMerge, EmptyOtherChangesNothing) {
    ColumnAccumulator a = ints({4, 8});
    const ColumnAccumulator before = a;
    // Float would win over int if the other side had cells, as FloatBeatsIntAndCombinesBothSides
    // shows. Without cells its type carries no weight, and the receiver's generator makes no draw.
    a.merge(make(kTypeFloat));
    EXPECT_EQ(a.type, kTypeInt);
    EXPECT_EQ(a.total_count, before.total_count);
    EXPECT_EQ(a.mean, before.mean);
    EXPECT_EQ(a.sample, before.sample);
    EXPECT_EQ(a.sample_rng, before.sample_rng);
    EXPECT_TRUE(a.is_pure_int64);
    EXPECT_EQ(a.int_set.size(), 2u);
}

TEST(ColumnMerge, MomentsOfPartsEqualOnePass) {
    // Each split holds 1, 2, 3 and 10. The mean is 16 / 4 = 4 and the deviations are -3, -2, -1
    // and 6: their squares add up to 50, their cubes to 180 and their fourth powers to 1394.
    const std::vector<std::vector<std::vector<int64_t>>> splits = {
        {{1, 2}, {3, 10}}, {{1}, {2, 3, 10}}, {{1, 2, 3}, {10}}, {{}, {1, 2, 3, 10}}, {{1}, {2}, {3}, {10}}};
    for (const auto& parts : splits) {
        std::vector<ColumnAccumulator> accs;
        for (const auto& part : parts) {
            ColumnAccumulator a = make(kTypeInt);
            for (const int64_t v : part) a.add_int(v);
            // The empty part comes first and so receives the merge. It must add no weight to the
            // mean and leave min and max to the other side.
            if (part.empty()) a.add_null();  // a part with cells but no values
            accs.push_back(std::move(a));
        }
        for (size_t k = 1; k < accs.size(); ++k) accs[0].merge(accs[k]);
        const ColumnAccumulator& m = accs[0];
        EXPECT_EQ(m.valid_count, 4);
        EXPECT_DOUBLE_EQ(m.mean, 4.0);
        EXPECT_NEAR(m.m2, 50.0, 1e-9);
        EXPECT_NEAR(m.m3, 180.0, 1e-9);
        EXPECT_NEAR(m.m4, 1394.0, 1e-9);
        EXPECT_EQ(m.exact_int_sum, 16);
        EXPECT_EQ(m.exact_int_min, 1);
        EXPECT_EQ(m.exact_int_max, 10);
        EXPECT_EQ(m.val_min, 1.0);
        EXPECT_EQ(m.val_max, 10.0);
    }
}

TEST(ColumnMerge, TextValuesBecomeMismatchesInAnIntColumn) {
    ColumnAccumulator a = ints({1, 2, 3, 4, 5, 6, 7});
    // Int wins over text, so the three texts move from valid to mismatched. They bring no number,
    // so the mean stays 28 / 7 = 4 and the column stays pure.
    a.merge(texts(3));
    EXPECT_EQ(a.type, kTypeInt);
    EXPECT_EQ(a.valid_count, 7);
    EXPECT_EQ(a.type_mismatch_count, 3);
    EXPECT_EQ(a.invalid_count, 3);
    EXPECT_DOUBLE_EQ(a.mean, 4.0);
    EXPECT_TRUE(a.is_pure_int64);
    expect_invariants(a);
}

TEST(ColumnMerge, StrReceiverTakesTheFloatTypeAndItsTextsBecomeMismatches) {
    ColumnAccumulator a = texts(4);
    a.add_null();
    // Here the receiver loses its type. Its four valid texts turn into mismatches while its null
    // stays a null, so the 7 cells are 2 valid, 4 mismatched and 1 null.
    a.merge(floats({1.5, 2.5}));
    EXPECT_EQ(a.type, kTypeFloat);
    EXPECT_EQ(a.valid_count, 2);
    EXPECT_EQ(a.type_mismatch_count, 4);
    EXPECT_EQ(a.null_count, 1);
    EXPECT_DOUBLE_EQ(a.mean, 2.0);
    EXPECT_EQ(a.val_min, 1.5);
    EXPECT_EQ(a.val_max, 2.5);
    EXPECT_FALSE(a.is_pure_int64);
    a.finalize();
    EXPECT_EQ(a.list_distinct(true).values, (std::vector<std::string>{"1.500000", "2.500000"}));
    expect_invariants(a);
}

TEST(ColumnMerge, FloatBeatsIntAndCombinesBothSides) {
    ColumnAccumulator a = ints({1, 3});
    a.merge(floats({2.5}));
    EXPECT_EQ(a.type, kTypeFloat);
    EXPECT_EQ(a.valid_count, 3);
    EXPECT_EQ(a.type_mismatch_count, 0);
    // Both sides are numbers, so no value is lost: (1 + 3 + 2.5) / 3. The ints are then listed
    // with six decimals like the doubles, because the column is now float.
    EXPECT_NEAR(a.mean, 6.5 / 3, 1e-15);
    a.finalize();
    EXPECT_EQ(a.list_distinct(true).values, (std::vector<std::string>{"1.000000", "2.500000", "3.000000"}));
}

TEST(ColumnMerge, BoolMeansCombineByCount) {
    ColumnAccumulator a = bools(2, 8);
    a.merge(bools(6, 4));
    EXPECT_EQ(a.type, kTypeBool);
    EXPECT_EQ(a.valid_count, 20);
    // 2 of 10 and 6 of 10 trues make 8 of 20, or 0.4.
    EXPECT_DOUBLE_EQ(a.mean, 0.4);
}

TEST(ColumnMerge, BoolChunkInAnIntColumnLeavesItsValuesOut) {
    // Receiver bool: its values become mismatches; the int side's numbers stand alone.
    ColumnAccumulator a = bools(3, 2);
    // Bools do not count as numbers in an int column, though they were fed as 1.0 and 0.0. Had the
    // five stayed, the mean would be 63 / 8 and the minimum 0.
    a.merge(ints({10, 20, 30}));
    EXPECT_EQ(a.type, kTypeInt);
    EXPECT_EQ(a.valid_count, 3);
    EXPECT_EQ(a.type_mismatch_count, 5);
    EXPECT_DOUBLE_EQ(a.mean, 20.0);
    EXPECT_EQ(a.val_min, 10.0);
    EXPECT_EQ(a.sample, (std::vector<double>{10, 20, 30})) << "mismatched values leave the sample";
    // Purity stays lost although only the ints are left.
    EXPECT_FALSE(a.is_pure_int64);
    // Other bool: the same from the other side.
    ColumnAccumulator b = ints({10, 20, 30});
    b.merge(bools(3, 2));
    EXPECT_EQ(b.valid_count, 3);
    EXPECT_EQ(b.type_mismatch_count, 5);
    EXPECT_EQ(b.val_max, 30.0);
    EXPECT_EQ(b.sample, (std::vector<double>{10, 20, 30}));
    b.finalize();
    const auto bins = b.histogram();
    int64_t total = 0;
    for (const int64_t n : bins) total += n;
    // A total of 8 would mean that the five bool values had reached the bins.
    EXPECT_EQ(total, 3);
    // Not pure any more: listed from the double set, as integers.
    const DistinctListing listing = b.list_distinct(true);
    EXPECT_TRUE(listing.available);
    // The listing follows the column type: 20 here, where a float column gives 20.000000.
    EXPECT_NE(std::find(listing.values.begin(), listing.values.end(), "20"), listing.values.end());
}

TEST(ColumnMerge, ExactSumOverflowFreezesTheSum) {
    ColumnAccumulator a = ints({INT64_MAX - 1});
    // INT64_MAX - 1 + 2 does not fit, so the receiver keeps the sum it had and raises the flag.
    // Min and max need no addition and still combine.
    a.merge(ints({2}));
    EXPECT_TRUE(a.exact_int_sum_overflowed);
    EXPECT_EQ(a.exact_int_sum, INT64_MAX - 1);
    EXPECT_EQ(a.exact_int_max, INT64_MAX - 1);
    EXPECT_EQ(a.exact_int_min, 2);
    ColumnAccumulator b = ints({-1});
    // The other side's sum stopped at INT64_MAX when the 1 came, so it leaves a value out and
    // cannot be added, even though -1 + INT64_MAX would fit. The receiver's -1 stays.
    b.merge(ints({INT64_MAX, 1}));  // the other side froze its own sum
    EXPECT_TRUE(b.exact_int_sum_overflowed);
    EXPECT_EQ(b.exact_int_sum, -1);
}

TEST(ColumnMerge, ExactIntegersOfAnEmptyReceiverComeFromTheOther) {
    ColumnAccumulator a = make(kTypeInt);
    a.add_null();
    // The receiver has a null and no numbers, so its own min and max stand for nothing and must
    // not compete with -4 and 9.
    a.merge(ints({-4, 9}));
    EXPECT_EQ(a.exact_int_min, -4);
    EXPECT_EQ(a.exact_int_max, 9);
    EXPECT_EQ(a.exact_int_sum, 5);
    EXPECT_EQ(a.val_min, -4.0);
}

TEST(ColumnMerge, TextLengthsCombineByCount) {
    ColumnAccumulator a = make(kTypeStr);
    a.add_string("ab", 2);
    ColumnAccumulator b = make(kTypeStr);
    for (const char* s : {"a", "abcdefg", "abcd"}) b.add_string(s, std::char_traits<char>::length(s));
    a.merge(b);
    EXPECT_EQ(a.min_str_len, 1);
    EXPECT_EQ(a.max_str_len, 7);
    // One text of length 2 and three of lengths 1, 7 and 4 give 14 / 4 = 3.5. Averaging the two
    // means, 2 and 4, would give 3.
    EXPECT_DOUBLE_EQ(a.mean_str_len, 14.0 / 4);
    ColumnAccumulator empty = make(kTypeStr);
    empty.add_null();
    // A receiver with a null but no text takes the other side's lengths as they are: 12 / 3 = 4.
    empty.merge(b);
    EXPECT_EQ(empty.min_str_len, 1);
    EXPECT_EQ(empty.max_str_len, 7);
    EXPECT_DOUBLE_EQ(empty.mean_str_len, 4.0);
}

TEST(ColumnMerge, SamplesOfTwo300sMergeTo512DistinctValues) {
    ColumnAccumulator a = make(kTypeFloat);
    ColumnAccumulator b = make(kTypeFloat);
    for (int i = 0; i < 300; ++i) {
        a.add_double(i);
        // The two ranges do not overlap, so a sampled value tells which side it came from.
        b.add_double(1000 + i);
    }
    a.merge(b);
    // 600 values do not fit in 512 places, so the merge must choose, and 512 different values show
    // that none was drawn twice.
    ASSERT_EQ(a.sample.size(), 512u);
    const std::set<double> unique(a.sample.begin(), a.sample.end());
    EXPECT_EQ(unique.size(), 512u);
    const auto from_a = std::count_if(a.sample.begin(), a.sample.end(), [](double x) { return x < 1000; });
    // The other side can fill at most 300 places, so the receiver fills at least 512 - 300 = 212.
    EXPECT_GE(from_a, 212);  // at most 300 from either side
    EXPECT_LE(from_a, 300);
    EXPECT_NE(a.sample_rng, SAMPLE_RNG_SEED) << "the shuffles and draws used the receiver's generator";
}

TEST(ColumnMerge, SamplesOf200And300AppendInOrder) {
    ColumnAccumulator a = make(kTypeInt);
    ColumnAccumulator b = make(kTypeInt);
    std::vector<double> expected;
    for (int i = 0; i < 200; ++i) {
        a.add_int(i);
        expected.push_back(i);
    }
    for (int i = 0; i < 300; ++i) {
        b.add_int(-i);
        expected.push_back(-i);
    }
    a.merge(b);
    // 500 values fit, so nothing needs drawing: the receiver's values come first, then the other
    // side's in their own order.
    EXPECT_EQ(a.sample, expected);
}

TEST(ColumnMerge, SampleOfAnEmptyReceiverIsTheOthers) {
    ColumnAccumulator a = make(kTypeInt);
    a.add_null();
    ColumnAccumulator b = make(kTypeInt);
    // 600 values are more than a sample holds, so this one is already a selection. The empty
    // receiver must take it over in the same order.
    for (int i = 0; i < 600; ++i) b.add_int(i);
    a.merge(b);
    EXPECT_EQ(a.sample, b.sample);
}

// The expected results for one float column: `nulls` null cells follow the values, and `null_pct`
// is out of 100.
struct FinalizeCase {
    const char* what;
    std::vector<double> values;
    int nulls;
    double final_mean, variance, skewness, kurtosis, null_pct;
};

TEST(ColumnFinalize, PublishedStatistics) {
    // Variance divides by n - 1, so 1,2,3,10 gives 50 / 3. Its skewness is the bias-adjusted one:
    // 45 / 12.5^1.5 = 1.0182, times sqrt(4 * 3) / 2, gives 1.7636. Where a formula would divide by
    // zero the result is 0: variance of one value, skewness of two or of equal values, kurtosis of
    // three, null percentage without cells.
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
        ColumnAccumulator a = floats(c.values);
        for (int i = 0; i < c.nulls; ++i) a.add_null();
        a.finalize();
        EXPECT_DOUBLE_EQ(a.final_mean, c.final_mean) << c.what;
        EXPECT_NEAR(a.variance, c.variance, 1e-12) << c.what;
        EXPECT_NEAR(a.stddev, std::sqrt(c.variance), 1e-12) << c.what;
        // The table gives skewness and kurtosis to four decimals, hence the wider tolerance.
        EXPECT_NEAR(a.skewness, c.skewness, 1e-4) << c.what;
        EXPECT_NEAR(a.kurtosis, c.kurtosis, 1e-4) << c.what;
        EXPECT_DOUBLE_EQ(a.null_pct, c.null_pct) << c.what;
        EXPECT_EQ(a.type_mismatch_pct, 0.0) << c.what;
    }
}

TEST(ColumnFinalize, MismatchPercentageAndFlush) {
    ColumnAccumulator a = make(kTypeStr);
    a.add_string("x", 1);
    a.add_type_mismatch();
    a.add_parse_error();
    a.add_null();
    a.finalize();
    // Four cells, one of each class, so each class is 25 percent. The parse error counts in the
    // total but not as a mismatch.
    EXPECT_DOUBLE_EQ(a.type_mismatch_pct, 25.0);
    EXPECT_DOUBLE_EQ(a.null_pct, 25.0);
    // finalize moves the texts from the small list into the set, so the list ends empty and the
    // set holds x.
    EXPECT_TRUE(a.small_strings.empty());
    EXPECT_EQ(a.string_set.size(), 1u);
}

// Bins that a case leaves out are 0, since aggregate initialization zeroes the rest of the array.
struct HistogramCase {
    const char* what;
    std::vector<double> values;
    std::array<int64_t, 16> bins;
};

TEST(ColumnHistogram, Bins) {
    std::vector<double> equal(1000, 3.5);
    std::vector<double> spread;
    for (int i = 0; i < 4096; ++i) spread.push_back(i);  // sample: 512 values over the whole range
    const double big = std::numeric_limits<double>::max();
    // For 0..9 a bin is 9 / 16 = 0.5625 wide: 2 lands in bin 3 (2 / 0.5625 = 3.55), and 9 would
    // land in bin 16, so the maximum belongs to the last bin, 15. Equal values have no width and
    // go to bin 0, counted as all 1000 and not as the 512 a sample holds. In the widest range max
    // - min overflows a double, yet 0.0 must land in bin 8.
    const std::vector<HistogramCase> cases = {
        {"0..9", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 1, 0, 1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 0, 1, 1}},
        {"equal values", equal, {1000}},
        {"no values", {}, {}},
        {"the widest range", {-big, 0.0, big}, {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1}},
    };
    for (const HistogramCase& c : cases) {
        ColumnAccumulator a = floats(c.values);
        a.finalize();
        EXPECT_EQ(a.histogram(), c.bins) << c.what;
    }
    ColumnAccumulator a = floats(spread);
    a.finalize();
    const auto bins = a.histogram();
    int64_t total = 0;
    for (const int64_t n : bins) total += n;
    EXPECT_EQ(total, 512) << "the bins count the sample";
}

// --- Merging any split equals one pass --------------------------------------

enum class Feed { kSmallInts, kIntsAndBigUints, kDoubles, kIntsThenDoubles, kTexts, kBools };

// Adds one cell chosen by a single draw. For a given kind the generator's state alone decides the
// cell, so two accumulators fed from equal generators get the same one.
void feed(ColumnAccumulator& a, Feed kind, std::mt19937_64& rng) {
    const uint64_t r = rng();
    if (r % 17 == 0) {
        a.add_null();
        return;
    }
    switch (kind) {
        case Feed::kSmallInts: a.add_int(static_cast<int64_t>(r % 2001) - 1000); break;
        case Feed::kIntsAndBigUints:
            if (r % 5 == 0) {
                // Too large for int64. r is a multiple of 5 here, so r % 50 takes ten values, 0 to
                // 45.
                a.add_uint(UINT64_MAX - r % 50);
            } else {
                a.add_int(static_cast<int64_t>(r % 300));
            }
            break;
        // Eighths from -40 to 84.5, exact in a double, so rounding can come only from the
        // accumulators' arithmetic.
        case Feed::kDoubles: a.add_double(static_cast<double>(r % 997) / 8.0 - 40.0); break;
        case Feed::kIntsThenDoubles:
            if (r % 9 == 0) {
                // The added half keeps the value from being an integer, so the column holds both
                // kinds of number.
                a.add_double(static_cast<double>(r % 100) + 0.5);
            } else {
                a.add_int(static_cast<int64_t>(r % 500));
            }
            break;
        case Feed::kTexts: {
            // Lengths run from 0 to 6, so empty texts are fed too. At most 6 * 23 + 1 = 139
            // different texts exist, far below the distinct cap.
            const std::string s(r % 7, static_cast<char>('a' + r % 23));
            a.add_string(s.data(), s.size());
            break;
        }
        case Feed::kBools: a.add_double(r % 3 == 0 ? 1.0 : 0.0); break;
    }
}

// The mix of ints and doubles is a float column, though most of its values arrive through add_int.
// The default covers both integer feeds.
int32_t type_of(Feed kind) {
    switch (kind) {
        case Feed::kDoubles:
        case Feed::kIntsThenDoubles: return kTypeFloat;
        case Feed::kTexts: return kTypeStr;
        case Feed::kBools: return kTypeBool;
        default: return kTypeInt;
    }
}

// Relative to b, but never tighter than 1e-9, so a result near zero is not held to a tolerance of
// almost nothing.
void expect_near_relative(double a, double b, const char* what) {
    EXPECT_NEAR(a, b, 1e-9 * std::max(1.0, std::fabs(b))) << what;
}

TEST(ColumnMerge, AnySplitMergesToTheOnePassResult) {
    for (const Feed kind : {Feed::kSmallInts, Feed::kIntsAndBigUints, Feed::kDoubles, Feed::kIntsThenDoubles,
                            Feed::kTexts, Feed::kBools}) {
        for (uint64_t seed = 1; seed <= 6; ++seed) {
            // Cuts and values come from separate generators, so a seed gives each kind the same
            // draws, whatever the cuts.
            std::mt19937_64 cut_rng(seed * 31 + static_cast<uint64_t>(kind));
            const size_t n = 2000 + cut_rng() % 3000;
            const size_t parts = 1 + cut_rng() % 8;
            std::vector<size_t> cuts{0, n};
            // parts - 1 inner cuts make `parts` chunks, 1 to 8. Equal cuts leave a chunk without
            // cells, which is merged like the others.
            for (size_t k = 1; k < parts; ++k) cuts.push_back(cut_rng() % n);
            std::sort(cuts.begin(), cuts.end());

            ColumnAccumulator whole = make(type_of(kind));
            std::vector<ColumnAccumulator> chunks(cuts.size() - 1, make(type_of(kind)));
            std::mt19937_64 value_rng(seed);
            // `chunk` follows i: the inner loop steps over chunks that end at or before i, empty
            // ones included. The last cut is n and i stays below it, so the index stays in range.
            size_t chunk = 0;
            for (size_t i = 0; i < n; ++i) {
                while (i >= cuts[chunk + 1]) ++chunk;
                // Copied before `whole` draws, so the chunk gets the same cell as `whole`.
                std::mt19937_64 copy = value_rng;
                feed(whole, kind, value_rng);
                feed(chunks[chunk], kind, copy);
            }
            for (size_t k = 1; k < chunks.size(); ++k) chunks[0].merge(chunks[k]);
            ColumnAccumulator& merged = chunks[0];
            whole.finalize();
            merged.finalize();

            SCOPED_TRACE("feed " + std::to_string(static_cast<int>(kind)) + " seed " + std::to_string(seed));
            EXPECT_EQ(merged.type, whole.type);
            EXPECT_EQ(merged.total_count, whole.total_count);
            EXPECT_EQ(merged.null_count, whole.null_count);
            EXPECT_EQ(merged.valid_count, whole.valid_count);
            EXPECT_EQ(merged.type_mismatch_count, whole.type_mismatch_count);
            expect_invariants(merged);
            EXPECT_EQ(merged.val_min, whole.val_min);
            EXPECT_EQ(merged.val_max, whole.val_max);
            EXPECT_EQ(merged.is_pure_int64, whole.is_pure_int64);
            // Exact figures are compared only for a pure column. The small ints add up to at most
            // 4999 * 1000 in size, so no split can make their sum overflow.
            if (whole.is_pure_int64) {
                EXPECT_EQ(merged.exact_int_min, whole.exact_int_min);
                EXPECT_EQ(merged.exact_int_max, whole.exact_int_max);
                EXPECT_EQ(merged.exact_int_sum, whole.exact_int_sum);
                EXPECT_EQ(merged.exact_int_sum_overflowed, whole.exact_int_sum_overflowed);
            }
            expect_near_relative(merged.mean, whole.mean, "mean");
            expect_near_relative(merged.m2, whole.m2, "m2");
            // Positive and negative cubes cancel, so m3 is measured against m2^1.5 and not against
            // its own size.
            EXPECT_NEAR(merged.m3, whole.m3, 1e-8 * std::max(1.0, std::pow(whole.m2, 1.5))) << "m3";
            expect_near_relative(merged.m4, whole.m4, "m4");
            EXPECT_EQ(merged.min_str_len, whole.min_str_len);
            EXPECT_EQ(merged.max_str_len, whole.max_str_len);
            expect_near_relative(merged.mean_str_len, whole.mean_str_len, "mean_str_len");
            // Texts count as valid but put no number in the sample, so its expected size is 0
            // there. Only the size is compared, since the values drawn depend on the split.
            const size_t numeric_values = kind == Feed::kTexts ? 0 : static_cast<size_t>(whole.valid_count);
            EXPECT_EQ(merged.sample.size(), std::min(SAMPLE_SIZE, numeric_values));
            const DistinctListing a = merged.list_distinct(true);
            const DistinctListing b = whole.list_distinct(true);
            EXPECT_EQ(a.available, b.available);
            EXPECT_EQ(a.values, b.values);
        }
    }
}

TEST(ColumnMerge, DistinctCapAppliesToTheUnionOfChunks) {
    struct Case {
        int64_t per_chunk;
        int64_t stride;  // chunk k holds k*stride .. k*stride + per_chunk - 1
        bool overflowed;
    };
    // No chunk passes the cap alone; the union decides. 40000 values at stride 30000 cover 0 to
    // 99999, exactly 100000, which still fit although the chunks add up to 120000. Stride 40000
    // has no overlap and reaches 120000. 50000 at stride 25000 cover 100000 again.
    for (const Case& c : {Case{40000, 30000, false}, Case{40000, 40000, true}, Case{50000, 25000, false}}) {
        std::vector<ColumnAccumulator> chunks(3, make(kTypeInt));
        for (int64_t k = 0; k < 3; ++k) {
            for (int64_t i = 0; i < c.per_chunk; ++i) chunks[static_cast<size_t>(k)].add_int(k * c.stride + i);
        }
        chunks[0].merge(chunks[1]);
        chunks[0].merge(chunks[2]);
        EXPECT_EQ(chunks[0].ints_overflowed, c.overflowed) << c.per_chunk << " / " << c.stride;
        // Holds after an overflow as well: the set may not grow past the cap.
        EXPECT_LE(chunks[0].int_set.size(), DISTINCT_CAP);
    }
}

TEST(ColumnMerge, OverflowedIntegersOfTheOtherSide) {
    ColumnAccumulator overflowed = make(kTypeInt);
    // 0 to 100000 is 100001 values, one more than fits.
    for (int64_t i = 0; i <= 100000; ++i) overflowed.add_int(i);
    ASSERT_TRUE(overflowed.ints_overflowed);

    ColumnAccumulator pure = ints({1, 2});
    // An overflowed side has no full list of its values, so the union cannot be listed either: the
    // receiver takes the flag and drops its own 1 and 2.
    pure.merge(overflowed);
    EXPECT_TRUE(pure.ints_overflowed);
    EXPECT_TRUE(pure.int_set.empty());

    ColumnAccumulator mixed = floats({0.5});
    // In a float column the distinct values are kept as doubles, so the other side's integer
    // overflow must show up as an overflow of the doubles.
    mixed.merge(overflowed);
    EXPECT_TRUE(mixed.doubles_overflowed);
    EXPECT_TRUE(mixed.double_set.empty());
}

TEST(ColumnMerge, TextSetsUnite) {
    ColumnAccumulator a = make(kTypeStr);
    ColumnAccumulator b = make(kTypeStr);
    for (const char* s : {"x", "y"}) a.add_string(s, 1);
    for (const char* s : {"y", "z"}) b.add_string(s, 1);
    a.merge(b);
    EXPECT_TRUE(a.small_strings.empty()) << "a receiver flushes its small list";
    // y is on both sides and counts once, which leaves x, y and z.
    EXPECT_EQ(a.string_set.size(), 3u);
    ColumnAccumulator full = texts(100001);
    ASSERT_TRUE(full.strings_overflowed);
    // The overflow drops the three texts held so far instead of keeping a partial set.
    a.merge(full);
    EXPECT_TRUE(a.strings_overflowed);
    EXPECT_TRUE(a.string_set.empty());
}

}  // namespace
}  // namespace quarn

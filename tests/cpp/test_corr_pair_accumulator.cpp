// PairAccumulator: numbering, update, coefficient and strength classes (the
// merge of records: test_corr_pair_state.cpp).
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "correlation/pair_accumulator.hpp"

namespace quarn {
namespace {

// The index of a pair is a(2n - a - 1)/2 + (b - a - 1) with a the smaller column, so swapped
// arguments give the same number. For columns 1 and 2 of 4 that is 1 * 6 / 2 + 0 = 3.
TEST(PairIndex, EnumeratesPairsRowByRow) {
    struct Case {
        uint64_t i, j, n, index;
    };
    const std::vector<Case> cases = {
        {0, 1, 2, 0}, {1, 0, 2, 0}, {0, 1, 4, 0}, {0, 3, 4, 2}, {1, 2, 4, 3},
        {2, 1, 4, 3}, {2, 3, 4, 5}, {998, 999, 1000, 499499},
        // 64-bit arithmetic: a(2n - a - 1) exceeds 32 bits here.
        {99998, 99999, 100000, 4999949999},
    };
    for (const Case& c : cases) EXPECT_EQ(pair_index(c.i, c.j, c.n), c.index) << c.i << "," << c.j << " of " << c.n;
    EXPECT_EQ(pair_count(0), 0u);
    EXPECT_EQ(pair_count(1), 0u);
    // 1000 * 999 / 2 = 499500, one more than the last index checked above for 1000 columns.
    EXPECT_EQ(pair_count(1000), 499500u);
}

// The list has 7 * 6 / 2 = 21 records, each already carrying its column numbers, smaller first,
// before any row is fed.
TEST(PairList, RecordsAreNumberedInPairIndexOrder) {
    const uint32_t n = 7;
    const std::vector<PairAccumulator> pairs = make_pair_list(n);
    ASSERT_EQ(pairs.size(), 21u);
    for (uint32_t i = 0; i < n; ++i) {
        for (uint32_t j = i + 1; j < n; ++j) {
            const PairAccumulator& p = pairs[pair_index(i, j, n)];
            EXPECT_EQ(p.col_a, i);
            EXPECT_EQ(p.col_b, j);
            EXPECT_EQ(p.count, 0);
            EXPECT_EQ(p.co_moment, 0.0);
        }
    }
    EXPECT_TRUE(make_pair_list(1).empty());
    EXPECT_TRUE(make_pair_list(0).empty());
}

PairAccumulator feed(const std::vector<std::pair<double, double>>& rows) {
    PairAccumulator p;
    for (const auto& [x, y] : rows) p.update(x, y);
    return p;
}

// The expected sums are written as deviations from the final means 2 and 5: the y values 2, 4, 9
// give squares 9, 1, 16, and the products with -1, 0, 1 are 3, 0, 4.
TEST(PairAccumulator, UpdateKeepsMeansAndCoMoments) {
    const PairAccumulator p = feed({{1, 2}, {2, 4}, {3, 9}});
    EXPECT_EQ(p.count, 3);
    EXPECT_DOUBLE_EQ(p.mean_a, 2.0);
    EXPECT_DOUBLE_EQ(p.mean_b, 5.0);
    EXPECT_DOUBLE_EQ(p.m2_a, 2.0);             // 1 + 0 + 1
    EXPECT_DOUBLE_EQ(p.m2_b, 9.0 + 1.0 + 16.0);
    EXPECT_DOUBLE_EQ(p.co_moment, 3.0 + 0.0 + 4.0);
}

struct CoefficientCase {
    const char* what;
    std::vector<std::pair<double, double>> rows;
    double r;
};

// Zero stands for an undefined coefficient as well as for no correlation. The tiny case lies on a
// perfect line, but each sum of squares is only about 5e-23, and it must still give 0 instead of
// 1.
TEST(PairAccumulator, Coefficient) {
    std::vector<std::pair<double, double>> linear, inverse, constant;
    for (int x = 0; x < 100; ++x) {
        linear.emplace_back(x, 2.0 * x + 1);
        inverse.emplace_back(x, -x);
        constant.emplace_back(x, 7.0);
    }
    const std::vector<CoefficientCase> cases = {
        {"y = 2x + 1", linear, 1.0},
        {"y = -x", inverse, -1.0},
        {"constant column", constant, 0.0},
        {"one common row", {{1.0, 2.0}}, 0.0},
        {"no rows", {}, 0.0},
        {"tiny variances", {{0.0, 0.0}, {1e-11, 1e-11}}, 0.0},
        {"uncorrelated", {{0, 0}, {1, 1}, {0, 1}, {1, 0}}, 0.0},
    };
    for (const CoefficientCase& c : cases) {
        EXPECT_NEAR(correlation_coefficient(feed(c.rows)), c.r, 1e-12) << c.what;
    }
}

// The class depends on the absolute value, with bounds at 0.9, 0.7 and 0.5: -0.7 is as strong as
// 0.7, while 0.6999 falls to moderate.
TEST(PairAccumulator, StrengthClassesIncludeTheirLowerBound) {
    const std::vector<std::pair<double, const char*>> cases = {
        {1.0, "very_strong"}, {0.9, "very_strong"}, {-0.95, "very_strong"}, {0.8999, "strong"},
        {0.7, "strong"},      {-0.7, "strong"},     {0.6999, "moderate"},   {0.5, "moderate"},
        {-0.5, "moderate"},   {0.49, "weak"},       {0.0, "weak"},          {-0.49, "weak"}};
    for (const auto& [r, expected] : cases) EXPECT_STREQ(strength_class(r), expected) << r;
}

}  // namespace
}  // namespace quarn

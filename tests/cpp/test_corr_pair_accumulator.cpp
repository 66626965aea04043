// PairAccumulator: numbering, update, merge, coefficient and strength classes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "correlation/pair_accumulator.hpp"

namespace quarn {
namespace {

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
    EXPECT_EQ(pair_count(1000), 499500u);
}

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

TEST(PairAccumulator, StrengthClassesIncludeTheirLowerBound) {
    const std::vector<std::pair<double, const char*>> cases = {
        {1.0, "very_strong"}, {0.9, "very_strong"}, {-0.95, "very_strong"}, {0.8999, "strong"},
        {0.7, "strong"},      {-0.7, "strong"},     {0.6999, "moderate"},   {0.5, "moderate"},
        {-0.5, "moderate"},   {0.49, "weak"},       {0.0, "weak"},          {-0.49, "weak"}};
    for (const auto& [r, expected] : cases) EXPECT_STREQ(strength_class(r), expected) << r;
}

TEST(PairAccumulator, MergeOfEmptySides) {
    const PairAccumulator full = feed({{1, 5}, {2, 3}, {4, 4}});
    PairAccumulator a = full;
    a.merge(PairAccumulator{});
    EXPECT_EQ(a.count, 3);
    EXPECT_EQ(a.co_moment, full.co_moment);
    PairAccumulator empty;
    empty.col_a = 2;
    empty.col_b = 5;
    empty.merge(full);
    EXPECT_EQ(empty.count, 3);
    EXPECT_EQ(empty.m2_b, full.m2_b);
}

TEST(PairAccumulator, MergeOfRandomSplitsEqualsOnePass) {
    std::mt19937_64 rng(11);
    std::normal_distribution<double> noise(0.0, 3.0);
    for (int trial = 0; trial < 25; ++trial) {
        const size_t n = 50 + rng() % 5000;
        std::vector<std::pair<double, double>> rows;
        const double slope = static_cast<double>(static_cast<int64_t>(rng() % 21) - 10) / 4.0;
        for (size_t i = 0; i < n; ++i) {
            const double x = noise(rng) * 10 + 1e3;
            rows.emplace_back(x, slope * x + noise(rng));
        }
        std::vector<size_t> cuts{0, n};
        const size_t parts = 1 + rng() % 8;
        for (size_t k = 1; k < parts; ++k) cuts.push_back(rng() % n);
        std::sort(cuts.begin(), cuts.end());
        std::vector<PairAccumulator> chunks(cuts.size() - 1);
        for (size_t k = 0; k + 1 < cuts.size(); ++k) {
            for (size_t i = cuts[k]; i < cuts[k + 1]; ++i) chunks[k].update(rows[i].first, rows[i].second);
        }
        for (size_t k = 1; k < chunks.size(); ++k) chunks[0].merge(chunks[k]);
        const PairAccumulator whole = feed(rows);
        const PairAccumulator& merged = chunks[0];
        EXPECT_EQ(merged.count, whole.count);
        EXPECT_NEAR(merged.mean_a, whole.mean_a, 1e-9 * std::fabs(whole.mean_a));
        EXPECT_NEAR(merged.mean_b, whole.mean_b, 1e-9 * std::max(1.0, std::fabs(whole.mean_b)));
        EXPECT_NEAR(merged.m2_a, whole.m2_a, 1e-9 * whole.m2_a);
        EXPECT_NEAR(merged.m2_b, whole.m2_b, 1e-9 * whole.m2_b);
        EXPECT_NEAR(merged.co_moment, whole.co_moment, 1e-9 * std::sqrt(whole.m2_a * whole.m2_b));
        EXPECT_NEAR(correlation_coefficient(merged), correlation_coefficient(whole), 1e-12);
    }
}

TEST(PairList, MergeListsRecordByRecord) {
    std::vector<PairAccumulator> a = make_pair_list(3);
    std::vector<PairAccumulator> b = make_pair_list(3);
    a[pair_index(0, 2, 3)].update(1, 1);
    b[pair_index(0, 2, 3)].update(3, 5);
    b[pair_index(1, 2, 3)].update(4, 4);
    merge_pair_lists(a, b);
    EXPECT_EQ(a[pair_index(0, 1, 3)].count, 0);
    EXPECT_EQ(a[pair_index(0, 2, 3)].count, 2);
    EXPECT_DOUBLE_EQ(a[pair_index(0, 2, 3)].mean_b, 3.0);
    EXPECT_EQ(a[pair_index(1, 2, 3)].count, 1);
    EXPECT_EQ(a[pair_index(1, 2, 3)].col_a, 1u);
    std::vector<PairAccumulator> none;
    merge_pair_lists(a, none);  // a chunk that kept no pairs changes nothing
    EXPECT_EQ(a[pair_index(0, 2, 3)].count, 2);
}

}  // namespace
}  // namespace quarn

// The distribution a column hands over for comparisons: exact counts while the
// exact sets hold every value, the sketches' weighted values past them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "column_cells.hpp"
#include "stats/column_state.hpp"
#include "stats/quantile_sketch.hpp"
#include "stats/value_distribution.hpp"

namespace quarn {
namespace {

using namespace cells;

// Hands on the column's own purity flag, so the tests of whole columns follow the column's state.
// The lookup tests further down call value_distribution themselves, because they need its fourth
// argument.
ValueDistribution distribution_of(const ColumnState& s) {
    return value_distribution(s.distinct, s.type, s.integers.is_pure_int64);
}

// Every value's count, by an ordered map: the oracle of an exact distribution.
template <typename T>
std::map<T, uint64_t> counted(const std::vector<T>& values) {
    std::map<T, uint64_t> counts;
    // A missing key starts at zero, so the first increment makes it 1. The map orders by
    // less-than, which puts 0.0 and -0.0 under one key; NaN has no place in such an order and must
    // be filtered out before the call.
    for (const T& v : values) ++counts[v];
    return counts;
}

struct NumberCase {
    // Becomes the last part of the generated test's name, so it must be unique in the suite and
    // made of letters, digits and underscores.
    const char* name;
    int32_t type;
    std::vector<double> values;
    // Picks integer or floating cells independently of the column type above. Values of an integer
    // case must be whole, since the cast to int64_t drops a fraction.
    bool as_integers;
    std::vector<double> expected;  // the finite values, each once, ascending
};

class ExactNumbers : public ::testing::TestWithParam<NumberCase> {};

TEST_P(ExactNumbers, EveryFiniteValueWithItsCountInAscendingOrder) {
    const NumberCase& c = GetParam();
    Cells run;
    for (const double x : c.values) run.push_back(c.as_integers ? I(static_cast<int64_t>(x)) : D(x));
    const ValueDistribution d = distribution_of(state_of(c.type, run, 3));
    ASSERT_EQ(d.kind, ValueDistribution::Kind::kNumbers);
    EXPECT_TRUE(d.exact);
    EXPECT_EQ(d.rank_error, 0.0);
    std::vector<double> finite;
    for (const double x : c.values) {
        // The oracle drops infinities because the distribution is expected to: 1.5, inf, -inf,
        // 1.5, 3.0 leaves 1.5 twice and 3.0 once.
        if (std::isfinite(x)) finite.push_back(x);
    }
    const auto counts = counted(finite);
    // Fatal checks, because the loop after them indexes both vectors together. Equality treats 0.0
    // and -0.0 alike, so the sign of a merged zero is not pinned.
    ASSERT_EQ(d.numbers, c.expected);
    ASSERT_EQ(d.weights.size(), d.numbers.size());
    for (size_t i = 0; i < d.numbers.size(); ++i) EXPECT_EQ(d.weights[i], counts.at(d.numbers[i])) << d.numbers[i];
}

const double kInf = std::numeric_limits<double>::infinity();

// The integers case must weigh -3, 0, 5, 7 as 2, 1, 3, 1, and the two zeros of the doubles case
// form one entry of weight 2. The empty case still expects the number kind, with no entries.
INSTANTIATE_TEST_SUITE_P(
    Columns, ExactNumbers,
    ::testing::Values(NumberCase{"integers", kTypeInt, {5, -3, 5, 0, 7, -3, 5}, true, {-3, 0, 5, 7}},
                      NumberCase{"doubles", kTypeFloat, {2.5, -1.0, 2.5, 0.0, -0.0}, false, {-1.0, 0.0, 2.5}},
                      NumberCase{"infinities_left_out", kTypeFloat, {1.5, kInf, -kInf, 1.5, 3.0}, false, {1.5, 3.0}},
                      NumberCase{"no_values", kTypeInt, {}, true, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ValueDistribution, IntegersThenDoublesCountAsDoubles) {
    ColumnState s = state_of(kTypeInt, ints({4, 1, 4}));
    // The value 4 arrives twice as an integer and once as 4.0, and all three must land on one
    // entry of weight 3.
    feed(s, kTypeFloat, doubles({0.5, 4.0}));
    const ValueDistribution d = distribution_of(s);
    EXPECT_TRUE(d.exact);
    EXPECT_EQ(d.numbers, (std::vector<double>{0.5, 1.0, 4.0}));
    EXPECT_EQ(d.weights, (std::vector<uint64_t>{1, 1, 3}));
}

TEST(ValueDistribution, TextsOfTheSmallListAndOfTheSetAreCountedExactly) {
    std::vector<std::string> values;
    // Squares modulo the prime 97 take 49 different values, so the 500 texts give 49 entries with
    // repeats.
    for (int i = 0; i < 500; ++i) values.push_back("t" + std::to_string(i * i % 97));
    const ValueDistribution d = distribution_of(state_of(kTypeStr, texts(values), 40));
    ASSERT_EQ(d.kind, ValueDistribution::Kind::kTexts);
    EXPECT_TRUE(d.exact);
    const auto counts = counted(values);
    ASSERT_EQ(d.texts.size(), counts.size());
    for (size_t i = 0; i < d.texts.size(); ++i) EXPECT_EQ(d.weights[i], counts.at(d.texts[i])) << d.texts[i];
}

TEST(ValueDistribution, NumbersPastTheExactSetComeFromTheSketchWithEveryWeight) {
    std::vector<int64_t> values;
    // 7919 and 1000003 share no factor, so the values stay distinct while i is below 1000003, and
    // the run holds 5000 more of them than DISTINCT_CAP. The multiplication also keeps them from
    // arriving in ascending order.
    for (int64_t i = 0; i < static_cast<int64_t>(DISTINCT_CAP) + 5000; ++i) values.push_back(i * 7919 % 1000003);
    const ValueDistribution d = distribution_of(state_of(kTypeInt, ints(values), 4096));
    EXPECT_FALSE(d.exact);
    EXPECT_EQ(d.rank_error, QUANTILE_RANK_ERROR);
    uint64_t total = 0;
    for (const uint64_t w : d.weights) total += w;
    EXPECT_EQ(total, values.size());
    EXPECT_EQ(d.total, values.size());
    // Strictly ascending: equal values kept at different weights inside the sketch must come out
    // as one entry.
    for (size_t i = 1; i < d.numbers.size(); ++i) ASSERT_LT(d.numbers[i - 1], d.numbers[i]);
    EXPECT_LT(d.numbers.size(), values.size() / 10) << "a sketch, not the values";
}

TEST(ValueDistribution, TextsPastTheExactSetAreTheFrequentOnesWithinTheError) {
    std::vector<std::string> values;
    for (size_t i = 0; i < DISTINCT_CAP + 1000; ++i) values.push_back("u" + std::to_string(i));
    // After more single texts than the cap allows come 10000 of "often" and 20000 of "sometimes".
    for (int i = 0; i < 30000; ++i) values.push_back(i % 3 == 0 ? "often" : "sometimes");
    const ValueDistribution d = distribution_of(state_of(kTypeStr, texts(values), 4096));
    EXPECT_FALSE(d.exact);
    const auto counts = counted(values);
    bool found_often = false;
    for (size_t i = 0; i < d.texts.size(); ++i) {
        const uint64_t truth = counts.at(d.texts[i]);
        EXPECT_LE(d.weights[i], truth) << d.texts[i];
        // A weight may fall short of the true count by at most count_error and may not exceed it,
        // so the truth lies between weight and weight + count_error.
        EXPECT_GE(d.weights[i] + d.count_error, truth) << d.texts[i];
        found_often = found_often || d.texts[i] == "often";
    }
    EXPECT_TRUE(found_often);
}

TEST(ValueDistribution, TextsLookedUpAreThoseAskedForInTheirOrder) {
    std::vector<std::string> values;
    for (int i = 0; i < 300; ++i) values.push_back("t" + std::to_string(i % 70));
    const std::vector<std::string> among = {"t5", "absent", "t69", "t0"};
    const ColumnState s = state_of(kTypeStr, texts(values));
    const ValueDistribution d = value_distribution(s.distinct, s.type, false, &among);
    EXPECT_TRUE(d.exact);
    EXPECT_EQ(d.texts, among);
    const auto counts = counted(values);
    // 300 texts over 70 names give t0 to t19 five times and the others four, so the weights are 5,
    // 0, 4, 5. The total still covers all 300 values, not just the 14 looked up.
    EXPECT_EQ(d.weights, (std::vector<uint64_t>{counts.at("t5"), 0, counts.at("t69"), counts.at("t0")}));
    EXPECT_EQ(d.total, values.size());
}

TEST(ValueDistribution, TextsLookedUpPastTheExactSetComeFromTheSummary) {
    std::vector<std::string> values;
    for (size_t i = 0; i < DISTINCT_CAP + 1000; ++i) values.push_back("u" + std::to_string(i));
    for (int i = 0; i < 20000; ++i) values.push_back("often");
    const std::vector<std::string> among = {"often", "never"};
    const ColumnState s = state_of(kTypeStr, texts(values), 4096);
    const ValueDistribution d = value_distribution(s.distinct, s.type, false, &among);
    EXPECT_FALSE(d.exact);
    EXPECT_EQ(d.texts, among);
    // A text that was not fed keeps its place in the answer with weight 0, even when the counts
    // are approximate.
    EXPECT_EQ(d.weights[1], 0u);
    EXPECT_LE(d.weights[0], 20000u);
    EXPECT_GE(d.weights[0] + d.count_error, 20000u);
    EXPECT_EQ(d.total, values.size());
}

TEST(ValueDistribution, SplitAndMergedEqualsOnePass) {
    std::vector<int64_t> values;
    // 37 and 501 share no factor, so the values cycle through all 501 integers from -250 to 250.
    for (int64_t i = 0; i < 3000; ++i) values.push_back(i * 37 % 501 - 250);
    const ColumnState whole = state_of(kTypeInt, ints(values));
    // Both parts are longer than one cycle of 501, so each value occurs on both sides of the cut
    // and the merge has to add counts, not just join two lists.
    ColumnState first = state_of(kTypeInt, ints({values.begin(), values.begin() + 1234}));
    first.merge(state_of(kTypeInt, ints({values.begin() + 1234, values.end()})));
    const ValueDistribution a = distribution_of(whole);
    const ValueDistribution b = distribution_of(first);
    EXPECT_TRUE(a.exact && b.exact);
    EXPECT_EQ(a.numbers, b.numbers);
    EXPECT_EQ(a.weights, b.weights);
}

TEST(ValueDistribution, ColumnsWithoutValuesToCompareHaveNone) {
    ColumnState s;
    s.type = kTypeUnknown;
    EXPECT_EQ(distribution_of(s).kind, ValueDistribution::Kind::kNone);
}

}  // namespace
}  // namespace quarn

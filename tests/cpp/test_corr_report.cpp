// Reported correlations and the width rule.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "correlation/correlation_report.hpp"

namespace quarn {
namespace {

// Only the name and type string are set, so a test decides through type_str alone whether a column
// can appear in a reported pair.
ColumnProfile column(const std::string& name, const char* type) {
    ColumnProfile c;
    c.name = name;
    c.type_str = type;
    return c;
}

// A record whose coefficient is r: x and y = r*x + sqrt(1-r^2)*z over
// orthogonal unit patterns x and z.
PairAccumulator record_with(double r) {
    // Both patterns sum to zero and their products cancel, so x and y each have a squared sum of 4
    // and the co-moment is 4r. For r = 0.8 the y values are 1.4, -0.2, 0.2, -1.4; the sum of x*y
    // is 3.2, and 3.2 / 4 = 0.8. r must lie in [-1, 1], or the square root is NaN.
    PairAccumulator p;
    const double xs[4] = {1, -1, 1, -1};
    const double zs[4] = {1, 1, -1, -1};
    for (int i = 0; i < 4; ++i) p.update(xs[i], r * xs[i] + std::sqrt(1 - r * r) * zs[i]);
    return p;
}

// A record whose coefficient is exactly co_moment / 4.
PairAccumulator record_exact(double co_moment) {
    // The moments are written directly instead of accumulated, so no rounding can push a
    // coefficient off the threshold: 2.0 / sqrt(4 * 4) is exactly 0.5.
    PairAccumulator p;
    p.count = 4;
    p.m2_a = 4.0;
    p.m2_b = 4.0;
    p.co_moment = co_moment;
    return p;
}

// The tests compare captured stderr with exact text, so a QUARN_VERBOSE inherited from the shell
// would change their outcome. The two aliases below give each group its own suite name over this
// one fixture.
class QuietEnvironment : public ::testing::Test {
protected:
    void SetUp() override { unsetenv("QUARN_VERBOSE"); }
    // Runs after a failed assertion too, so the variable set by the pre-skip test cannot leak into
    // a later test of the same process.
    void TearDown() override { unsetenv("QUARN_VERBOSE"); }
};

using CorrelationReport = QuietEnvironment;
using WidthRule = QuietEnvironment;

// The stronger pair (a, d) must come before (a, b) although its indices are later and its sign is
// negative: the order follows the absolute value of r. The 0.49 pair is dropped as too weak.
TEST_F(CorrelationReport, SelectsClassifiesAndOrdersPairs) {
    const std::vector<ColumnProfile> columns = {column("a", "int"), column("b", "float"), column("c", "bool"),
                                                column("d", "int"), column("e", "str")};
    std::vector<PairAccumulator> pairs = make_pair_list(5);
    // Pair indices count all five columns, including the bool and str ones that are never
    // reported.
    pairs[pair_index(0, 1, 5)] = record_with(0.8);
    pairs[pair_index(0, 3, 5)] = record_with(-0.95);
    pairs[pair_index(1, 3, 5)] = record_with(0.49);
    pairs[pair_index(0, 2, 5)] = record_with(1.0);   // bool: never reported
    pairs[pair_index(3, 4, 5)] = record_with(1.0);   // str: never reported
    const std::vector<CorrelationResult> results = report_correlations(pairs, columns);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].col_a, "a");
    EXPECT_EQ(results[0].col_b, "d");
    EXPECT_NEAR(results[0].r, -0.95, 1e-12);
    EXPECT_EQ(results[0].direction, "negative");
    EXPECT_EQ(results[0].strength, "very_strong");
    EXPECT_EQ(results[1].col_a, "a");
    EXPECT_EQ(results[1].col_b, "b");
    EXPECT_EQ(results[1].direction, "positive");
    EXPECT_EQ(results[1].strength, "strong");
}

// The threshold is inclusive and applies to either sign: 2.0 / 4 = 0.5 is reported, 1.96 / 4 =
// 0.49 is not.
TEST_F(CorrelationReport, ThresholdAndDegenerateRecords) {
    const std::vector<ColumnProfile> columns = {column("x", "float"), column("y", "float")};
    struct Case {
        const char* what;
        PairAccumulator record;
        size_t reported;
    };
    PairAccumulator one_row;
    one_row.update(1, 2);
    PairAccumulator constant;
    // The second column never varies, so its squared deviations sum to 0 and the coefficient would
    // divide by zero.
    for (int i = 0; i < 10; ++i) constant.update(i, 3.0);
    PairAccumulator nan_record = record_with(0.9);
    // NaN compares false with every number, so a filter that only drops values below the threshold
    // would let it through.
    nan_record.co_moment = std::nan("");
    const std::vector<Case> cases = {{"r = 0.5", record_exact(2.0), 1}, {"r = -0.5", record_exact(-2.0), 1},
                                     {"r = 0.49", record_exact(1.96), 0}, {"one row", one_row, 0},
                                     {"constant column", constant, 0},     {"NaN coefficient", nan_record, 0}};
    for (const Case& c : cases) {
        // Two columns form exactly one pair, so a list of one record has the right length.
        const std::vector<PairAccumulator> pairs = {c.record};
        EXPECT_EQ(report_correlations(pairs, columns).size(), c.reported) << c.what;
    }
    EXPECT_TRUE(report_correlations({}, columns).empty());
    // Three records are the pair count of three columns, not two; the list must be rejected before
    // anything is looked up in it.
    EXPECT_TRUE(report_correlations(std::vector<PairAccumulator>(3), columns).empty())
        << "a list of the wrong length is not read";
}

// Numeric columns come first, so columns 0 and 1 are both numeric whenever at least two are
// requested. The two counters are filled in by hand and must agree with the columns pushed.
DatasetProfile profile_with(size_t numeric, size_t text) {
    DatasetProfile p;
    for (size_t i = 0; i < numeric; ++i) p.columns.push_back(column("n" + std::to_string(i), "int"));
    for (size_t i = 0; i < text; ++i) p.columns.push_back(column("s" + std::to_string(i), "str"));
    p.num_numeric = static_cast<int64_t>(numeric);
    p.num_string = static_cast<int64_t>(text);
    return p;
}

// n is the total column count, text included (53 = 50 + 3), because it fixes the position of each
// pair. Only the first pair gets a strong record, so a step that runs reports exactly one
// correlation.
std::vector<PairAccumulator> strong_first_pair(size_t n) {
    std::vector<PairAccumulator> pairs = make_pair_list(static_cast<uint32_t>(n));
    pairs[pair_index(0, 1, n)] = record_with(0.99);
    return pairs;
}

// Fifty is the widest table still correlated. The three text columns bring the total to 53 but do
// not count towards the limit.
TEST_F(WidthRule, FiftyNumericColumnsAreCorrelatedSilently) {
    DatasetProfile p = profile_with(50, 3);
    testing::internal::CaptureStderr();
    correlation_step(p, strong_first_pair(53), false, false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(p.correlation_skipped);
    EXPECT_EQ(p.correlations.size(), 1u);
}

// The line appears even with QUARN_VERBOSE unset. A strong pair is supplied, so the empty result
// comes from the skip and not from a lack of correlation.
TEST_F(WidthRule, FiftyOneNumericColumnsAreSkippedWithAnAlwaysWrittenLine) {
    DatasetProfile p = profile_with(51, 0);
    testing::internal::CaptureStderr();
    correlation_step(p, strong_first_pair(51), false, false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[quarn info] 51 numeric columns exceeds threshold (50). Skipping correlation. "
              "Pass correlate=True to force.\n");
    EXPECT_TRUE(p.correlation_skipped);
    EXPECT_TRUE(p.correlations.empty());
}

TEST_F(WidthRule, CorrelateForcesTheStep) {
    DatasetProfile p = profile_with(60, 10);
    testing::internal::CaptureStderr();
    // The third argument forces the step past the limit of 50; the fourth tells whether the pairs
    // were already skipped during reading.
    correlation_step(p, strong_first_pair(70), true, false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(p.correlation_skipped);
    EXPECT_EQ(p.correlations.size(), 1u);
}

// Forty numeric columns alone would pass the limit, but no pairs were collected, so the profile
// must still be marked as skipped.
TEST_F(WidthRule, PreSkippedPairsWithFewFinalNumericColumnsSkipSilently) {
    DatasetProfile p = profile_with(40, 20);
    testing::internal::CaptureStderr();
    correlation_step(p, {}, false, true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(p.correlation_skipped);
    EXPECT_TRUE(p.correlations.empty());
}

// A single numeric column has no partner. An empty result here means nothing to report, which
// callers can tell apart from a skipped step.
TEST_F(WidthRule, OneNumericColumnReportsNothingAndIsNotSkipped) {
    DatasetProfile p = profile_with(1, 4);
    correlation_step(p, make_pair_list(5), false, false);
    EXPECT_FALSE(p.correlation_skipped);
    EXPECT_TRUE(p.correlations.empty());
}

TEST_F(WidthRule, PreSkipCountsIntFloatAndBoolHints) {
    struct Case {
        const char* what;
        std::vector<int32_t> hints;
        bool correlate;
        bool skip;
    };
    std::vector<int32_t> fifty(50, kTypeFloat);
    // resize keeps the first 50 entries and appends 30 text hints, so 80 columns hold exactly 50
    // numeric ones and stay within the limit.
    fifty.resize(80, kTypeStr);
    std::vector<int32_t> mixed(40, kTypeInt);
    // Neither type exceeds 50 alone; only 40 + 20 = 60 does. Bool hints therefore count here,
    // although pairs with a bool column are never reported.
    mixed.resize(60, kTypeBool);
    std::vector<int32_t> sixty(60, kTypeInt);
    sixty.resize(70, kTypeStr);
    const std::vector<Case> cases = {{"50 numeric", fifty, false, false},
                                     {"40 int + 20 bool", mixed, false, true},
                                     {"60 int + 10 str", sixty, false, true},
                                     {"forced", sixty, true, false}};
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(pre_skip_pairs(c.hints, c.correlate), c.skip) << c.what;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "silent without QUARN_VERBOSE: " << c.what;
    }
    setenv("QUARN_VERBOSE", "", 1);
    testing::internal::CaptureStderr();
    // The same hints were silent in the loop above, so the variable has to be looked up again
    // after it changes, not remembered from the first call.
    EXPECT_TRUE(pre_skip_pairs(mixed, false));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[quarn info] 60 numeric columns: pre-skipping correlation (too wide). Pass correlate=True to force.\n");
}

}  // namespace
}  // namespace quarn

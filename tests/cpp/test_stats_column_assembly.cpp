// The published ColumnProfile of a merged, finalized column.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "profile/table_state.hpp"
#include "stats/column_assembly.hpp"

namespace quarn {
namespace {

// Keeps an accumulator and a sketch in step by handing each value to both, the pair that
// build_column_profile takes. Nulls and mismatches go to acc alone. Some tests feed only one of
// the two on purpose, to show which of them a published field comes from.
struct Column {
    ColumnAccumulator acc;
    std::unique_ptr<CardinalitySketch> sketch = std::make_unique<CardinalitySketch>();

    explicit Column(int32_t type, const char* name = "col") {
        acc.name = name;
        acc.type = type;
    }
    void integer(int64_t v) {
        acc.add_int(v);
        // The sketch gets integers as doubles, so 4 and 4.0 count as one value. Beyond 2^53
        // neighbouring integers can round to the same double and are then one value to the sketch,
        // while the accumulator still receives them exactly.
        sketch->add_number(static_cast<double>(v));
    }
    void number(double x) {
        acc.add_double(x);
        sketch->add_number(x);
    }
    void text(const std::string& s) {
        acc.add_string(s.data(), s.size());
        sketch->add_bytes(s.data(), s.size());
    }
    // finalize has to come before the build. The build itself may be repeated on the finalized
    // accumulator, as ArrowDifferences does to compare both sources.
    ColumnProfile publish(ColumnSource source = ColumnSource::kDelimitedText) {
        acc.finalize();
        return build_column_profile(acc, *sketch, source);
    }
};

// Both slash and backslash separate, whichever comes last, so "a\b/c.csv" gives "c.csv". A path
// that ends in a separator gives an empty name, not the directory.
TEST(ColumnAssembly, FileNameIsThePartAfterTheLastSeparator) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"data/in.csv", "in.csv"}, {"C:\\x\\y.csv", "y.csv"}, {"plain.csv", "plain.csv"},
        {"logs/", ""},             {"a\\b/c.csv", "c.csv"},   {"", ""}};
    for (const auto& [path, name] : cases) EXPECT_EQ(file_name_from_path(path), name) << path;
}

TEST(ColumnAssembly, IntColumnFields) {
    Column c(kTypeInt, "age");
    for (const int64_t v : {30, 10, 20}) c.integer(v);
    c.acc.add_null();
    c.acc.add_type_mismatch();
    const ColumnProfile p = c.publish();
    EXPECT_EQ(p.name, "age");
    EXPECT_EQ(p.type_str, "int");
    EXPECT_EQ(p.total_count, 5);
    EXPECT_EQ(p.null_count, 1);
    EXPECT_EQ(p.non_null_count, 3);
    EXPECT_EQ(p.valid_count, 3);
    EXPECT_EQ(p.type_mismatch_count, 1);
    // Percentages of mismatches are taken over all 5 cells, 1 / 5 = 20, while unique_pct further
    // down is taken over the 3 values and gives 100.
    EXPECT_DOUBLE_EQ(p.type_mismatch_pct, 20.0);
    EXPECT_EQ(p.missing_count, 1);
    EXPECT_EQ(p.invalid_count, 1);
    EXPECT_DOUBLE_EQ(p.mean, 20.0);
    // The variance divides by n - 1: the deviations are 10, -10 and 0, so 200 / 2 = 100.
    EXPECT_DOUBLE_EQ(p.variance, 100.0);
    EXPECT_EQ(p.val_min, 10.0);
    EXPECT_EQ(p.val_max, 30.0);
    EXPECT_EQ(p.range, 20.0);
    EXPECT_TRUE(p.is_pure_int64);
    EXPECT_EQ(p.exact_int_min, 10);
    EXPECT_EQ(p.exact_int_max, 30);
    EXPECT_EQ(p.exact_int_sum, 60);
    EXPECT_EQ(p.min_str_len, 0);
    EXPECT_EQ(p.top_values, (std::vector<std::string>{"10", "20", "30"}));
    EXPECT_EQ(p.unique_exact, 3);
    EXPECT_EQ(p.unique_approx, 3);
    EXPECT_TRUE(p.exact_unique_valid);
    EXPECT_DOUBLE_EQ(p.unique_pct, 100.0);
    int64_t binned = 0;
    for (const int64_t n : p.histogram_bins) binned += n;
    EXPECT_EQ(binned, 3);
}

TEST(ColumnAssembly, ExactIntegersOnlyWhilePure) {
    Column c(kTypeFloat);
    c.integer(4);
    c.number(2.5);
    const ColumnProfile p = c.publish();
    EXPECT_FALSE(p.is_pure_int64);
    // Zero is published once purity has ended, so a reader must check is_pure_int64 before
    // trusting these fields. The integer 4 is then listed as a double, with six decimals.
    EXPECT_EQ(p.exact_int_min, 0);
    EXPECT_EQ(p.exact_int_max, 0);
    EXPECT_EQ(p.exact_int_sum, 0);
    EXPECT_EQ(p.top_values, (std::vector<std::string>{"2.500000", "4.000000"}));
}

TEST(ColumnAssembly, EstimateNeverExceedsTheValues) {
    // No exact count is kept for booleans, so the estimate is published. The
    // sketch saw a value the accumulator did not: its 2 is capped at the one
    // value, which also makes the column constant.
    Column a(kTypeBool);
    a.acc.add_double(1.0);
    a.sketch->add_number(1.0);
    a.sketch->add_number(0.0);
    const ColumnProfile p = a.publish();
    EXPECT_EQ(p.unique_approx, 1);
    // -1 stands for "no exact count", which keeps it apart from a real count of 0.
    EXPECT_EQ(p.unique_exact, -1);
    EXPECT_TRUE(p.is_constant);
}

TEST(ColumnAssembly, FlagsComeFromTheSketchBeforeTheExactCount) {
    // Sketch sees one value, the exact set two: constant by the sketch.
    Column a(kTypeInt);
    a.integer(1);
    a.acc.add_int(2);
    // The flags and the counts may disagree in one profile: is_constant was settled from the
    // estimate of 1, and only then did the exact count of 2 replace unique_approx.
    ColumnProfile p = a.publish();
    EXPECT_TRUE(p.is_constant);
    EXPECT_EQ(p.unique_approx, 2);
    EXPECT_EQ(p.unique_exact, 2);

    // Exact count 1 but sketch estimate 2 over two values: not constant.
    Column b(kTypeInt);
    b.integer(1);
    b.acc.add_int(1);
    b.sketch->add_number(99.0);
    p = b.publish();
    EXPECT_FALSE(p.is_constant);
    EXPECT_EQ(p.unique_approx, 1);

    // Sketch-based unique_pct exactly 90: not high cardinality, even though
    // the exact percentage published afterwards is 100.
    Column c(kTypeInt);
    // The sketch sees 9 of the 10 values, 9 / 10 = 90 percent, and the limit itself does not count
    // as high. The exact count of 10 then lifts the published percentage to 100 without touching
    // the flag.
    for (int64_t v = 0; v < 9; ++v) c.integer(v);
    c.acc.add_int(9);
    p = c.publish();
    EXPECT_FALSE(p.is_high_cardinality);
    EXPECT_DOUBLE_EQ(p.unique_pct, 100.0);
}

// One null among 5 cells is exactly 20 percent and does not set the flag; one among 4 is 25
// percent and does.
TEST(ColumnAssembly, HighNullsIsStrictlyAbove20Percent) {
    for (const auto& [values, expected] : std::vector<std::pair<int, bool>>{{4, false}, {3, true}}) {
        Column c(kTypeFloat);
        for (int i = 0; i < values; ++i) c.number(i);
        c.acc.add_null();
        EXPECT_EQ(c.publish().has_high_nulls, expected) << values << " values and one null";
    }
}

// Each column holds 5000 distinct values. The listing is cut to 100 entries except for text from a
// delimited file, and the cut must come after counting, since unique_exact stays 5000 in all
// cases. Entries are ordered as strings, so "10" comes before "2" in an integer listing.
TEST(ColumnAssembly, ListingCutRules) {
    struct Case {
        const char* what;
        int32_t type;
        ColumnSource source;
        size_t published;
    };
    const std::vector<Case> cases = {
        {"delimited int", kTypeInt, ColumnSource::kDelimitedText, 100},
        {"delimited float", kTypeFloat, ColumnSource::kDelimitedText, 100},
        {"delimited str", kTypeStr, ColumnSource::kDelimitedText, 5000},
        {"arrow int", kTypeInt, ColumnSource::kArrow, 100},
        {"arrow str", kTypeStr, ColumnSource::kArrow, 100},
    };
    for (const Case& k : cases) {
        Column c(k.type);
        for (int i = 0; i < 5000; ++i) {
            if (k.type == kTypeInt) c.integer(i);
            if (k.type == kTypeFloat) c.number(i + 0.5);
            if (k.type == kTypeStr) c.text("v" + std::to_string(i));
        }
        const ColumnProfile p = c.publish(k.source);
        EXPECT_EQ(p.top_values.size(), k.published) << k.what;
        EXPECT_EQ(p.unique_exact, 5000) << k.what;
        EXPECT_EQ(p.unique_approx, 5000) << k.what;
        EXPECT_TRUE(p.exact_unique_valid) << k.what;
        EXPECT_TRUE(std::is_sorted(p.top_values.begin(), p.top_values.end())) << k.what;
    }
}

TEST(ColumnAssembly, TextColumnKeepsSketchBasedPercentage) {
    Column c(kTypeStr);
    for (const char* s : {"ab", "abcd", "ab", "ab"}) c.text(s);
    const ColumnProfile p = c.publish();
    EXPECT_EQ(p.min_str_len, 2);
    EXPECT_EQ(p.max_str_len, 4);
    EXPECT_DOUBLE_EQ(p.mean_str_len, 2.5);
    EXPECT_EQ(p.unique_exact, 2);
    // An exact count of 2 exists here too, but for text it does not replace the percentage taken
    // from the sketch.
    EXPECT_DOUBLE_EQ(p.unique_pct, 50.0);  // sketch estimate 2 of 4 values
    EXPECT_EQ(p.mean, 0.0);
    EXPECT_EQ(p.val_max, 0.0);
    EXPECT_EQ(p.histogram_bins, (std::array<int64_t, 16>{}));
}

// Without any text the accumulator's minimum length is still its start value INT64_MAX, which must
// be published as 0.
TEST(ColumnAssembly, EmptyTextColumnKeepsZeroLengths) {
    Column c(kTypeStr);
    c.acc.add_null();
    const ColumnProfile p = c.publish();
    EXPECT_EQ(p.min_str_len, 0);
    EXPECT_EQ(p.max_str_len, 0);
    EXPECT_EQ(p.unique_pct, 0.0);
    EXPECT_DOUBLE_EQ(p.null_pct, 100.0);
    EXPECT_TRUE(p.has_high_nulls);
}

TEST(ColumnAssembly, BoolColumnHasMomentsButNoHistogramOrListing) {
    Column c(kTypeBool);
    for (const double x : {1.0, 0.0, 1.0, 1.0}) c.number(x);
    const ColumnProfile p = c.publish();
    EXPECT_EQ(p.type_str, "bool");
    // Booleans arrive as 1.0 and 0.0, so the mean is the share of true values, 3 / 4.
    EXPECT_DOUBLE_EQ(p.mean, 0.75);
    EXPECT_GT(p.stddev, 0.0);
    EXPECT_EQ(p.val_min, 0.0);
    EXPECT_EQ(p.val_max, 1.0);
    EXPECT_EQ(p.range, 1.0);
    EXPECT_EQ(p.histogram_bins, (std::array<int64_t, 16>{}));
    EXPECT_TRUE(p.top_values.empty());
    EXPECT_EQ(p.unique_exact, -1);
    EXPECT_FALSE(p.exact_unique_valid);
    EXPECT_EQ(p.unique_approx, 2);
}

TEST(ColumnAssembly, UnknownColumn) {
    Column c(kTypeUnknown);
    c.acc.add_null();
    const ColumnProfile p = c.publish();
    EXPECT_EQ(p.type_str, "unknown");
    EXPECT_EQ(p.unique_exact, -1);
    EXPECT_EQ(p.mean, 0.0);
}

TEST(ColumnAssembly, OverflowedListingKeepsTheSketchCount) {
    Column c(kTypeInt);
    // 0 to 100000 is 100001 distinct values, one more than the exact sets hold. The listing is
    // then dropped as a whole, not cut, and the percentage falls back to the estimate over the
    // 100001 values.
    for (int64_t v = 0; v <= 100000; ++v) c.integer(v);
    const ColumnProfile p = c.publish();
    EXPECT_FALSE(p.exact_unique_valid);
    EXPECT_EQ(p.unique_exact, -1);
    EXPECT_TRUE(p.top_values.empty());
    EXPECT_EQ(p.unique_approx, c.sketch->estimate());
    EXPECT_NEAR(p.unique_pct, static_cast<double>(p.unique_approx) * 100.0 / 100001.0, 1e-9);
}

TEST(ColumnAssembly, ArrowDifferences) {
    Column c(kTypeInt);
    c.integer(5);
    c.acc.add_uint(18446744073709551615ULL);
    c.sketch->add_number(1.8446744073709552e19);
    c.acc.add_type_mismatch();
    const ColumnProfile arrow = c.publish(ColumnSource::kArrow);
    // The mismatch is still in the accumulator, but the Arrow profile publishes 0. The second
    // build from the same state, as delimited text, shows it again.
    EXPECT_EQ(arrow.type_mismatch_count, 0);
    EXPECT_EQ(arrow.type_mismatch_pct, 0.0);
    // Values above INT64_MAX are counted and listed on both paths.
    EXPECT_EQ(arrow.top_values, (std::vector<std::string>{"18446744073709551615", "5"}));
    EXPECT_EQ(arrow.unique_exact, 2);
    const ColumnProfile text = build_column_profile(c.acc, *c.sketch, ColumnSource::kDelimitedText);
    EXPECT_EQ(text.type_mismatch_count, 1);
    EXPECT_EQ(text.top_values, (std::vector<std::string>{"18446744073709551615", "5"}));
}

// A datetime column can be fed numbers instead of texts. No length was ever recorded then, so the
// lengths must come out as 0, and the count of 2 for three values rests on the sketch alone.
TEST(ColumnAssembly, ArrowDatetimeOfNumbersPublishesNoTextFields) {
    Column c(kTypeDatetime);
    for (const double days : {19000.0, 19001.0, 19000.0}) c.number(days);
    const ColumnProfile p = c.publish(ColumnSource::kArrow);
    EXPECT_EQ(p.type_str, "datetime");
    EXPECT_EQ(p.min_str_len, 0);
    EXPECT_EQ(p.max_str_len, 0);
    EXPECT_FALSE(p.exact_unique_valid);
    EXPECT_EQ(p.unique_approx, 2) << "the sketch counts the dates";
}

}  // namespace
}  // namespace quarn

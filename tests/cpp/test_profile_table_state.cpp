// The one assembly: a column state's published ColumnProfile, and a table
// state's DatasetProfile with its totals, for both sources.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "column_cells.hpp"
#include "profile/column_profile.hpp"
#include "profile/table_state.hpp"

namespace quarn {
namespace {

using namespace cells;

// Tests that don't name a source get the rules for delimited text; the Arrow rules have to be
// asked for.
ColumnProfile publish(const ColumnState& s, SourceKind source = SourceKind::kDelimitedText) {
    return profile_column(s, source);
}

ColumnState named(int32_t type, const Cells& run, const char* name) {
    // state_of takes no name, so it is set afterwards for the tests that look at it.
    ColumnState s = state_of(type, run);
    s.name = name;
    return s;
}

TEST(ColumnProfileAssembly, FileNameIsThePartAfterTheLastSeparator) {
    // Both slashes count as separators, and the last one of either kind wins: "a\\b/c.csv" gives
    // "c.csv". A path that ends in a separator has an empty name.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"data/in.csv", "in.csv"}, {"C:\\x\\y.csv", "y.csv"}, {"plain.csv", "plain.csv"},
        {"logs/", ""},             {"a\\b/c.csv", "c.csv"},   {"", ""}};
    for (const auto& [path, name] : cases) EXPECT_EQ(file_name_from_path(path), name) << path;
}

TEST(ColumnProfileAssembly, IntColumnFields) {
    // Five cells: three ints out of order, one null and one cell that doesn't fit the type. The
    // counts below keep the last two apart.
    const ColumnProfile p = publish(named(kTypeInt, {I(30), I(10), I(20), null(), mismatch()}, "age"));
    EXPECT_EQ(p.name, "age");
    EXPECT_EQ(p.type_str, "int");
    EXPECT_EQ(p.total_count, 5);
    EXPECT_EQ(p.null_count, 1);
    // The mismatched cell is neither a null nor a value: 5 cells less 1 null less 1 mismatch leave
    // 3.
    EXPECT_EQ(p.non_null_count, 3);
    EXPECT_EQ(p.valid_count, 3);
    EXPECT_EQ(p.type_mismatch_count, 1);
    // One mismatch among all five cells, nulls included, is 20 percent.
    EXPECT_DOUBLE_EQ(p.type_mismatch_pct, 20.0);
    EXPECT_EQ(p.missing_count, 1);
    EXPECT_EQ(p.invalid_count, 1);
    EXPECT_DOUBLE_EQ(p.mean, 20.0);
    // The sample variance divides by n - 1: (100 + 0 + 100) / 2 = 100.
    EXPECT_DOUBLE_EQ(p.variance, 100.0);
    EXPECT_EQ(p.val_min, 10.0);
    EXPECT_EQ(p.val_max, 30.0);
    EXPECT_EQ(p.range, 20.0);
    EXPECT_TRUE(p.is_pure_int64);
    EXPECT_EQ(p.exact_int_min, 10);
    EXPECT_EQ(p.exact_int_max, 30);
    EXPECT_EQ(p.exact_int_sum, 60);
    EXPECT_EQ(p.min_str_len, 0);
    // The listing is sorted, although 30 was fed first.
    EXPECT_EQ(p.top_values, (std::vector<std::string>{"10", "20", "30"}));
    EXPECT_EQ(p.unique_exact, 3);
    EXPECT_EQ(p.unique_approx, 3);
    EXPECT_TRUE(p.exact_unique_valid);
    // Measured against the 3 values and not the 5 cells.
    EXPECT_DOUBLE_EQ(p.unique_pct, 100.0);
    EXPECT_TRUE(p.unsupported_types.empty());
    int64_t binned = 0;
    for (const int64_t n : p.histogram_bins) binned += n;
    // The three values fall into the bins once each; the null and the mismatch are not binned.
    EXPECT_EQ(binned, 3);
}

TEST(ColumnProfileAssembly, ExactIntegersOnlyWhilePure) {
    // The first cell is an integer in a float column, so the column is still pure until the 2.5
    // arrives in a second feed.
    ColumnState s = state_of(kTypeFloat, {I(4)});
    feed(s, kTypeFloat, {D(2.5)});
    const ColumnProfile p = publish(s);
    EXPECT_FALSE(p.is_pure_int64);
    // Once a fraction is seen, the exact fields are published as 0 and the reader must look at
    // is_pure_int64 before using them.
    EXPECT_EQ(p.exact_int_min, 0);
    EXPECT_EQ(p.exact_int_max, 0);
    EXPECT_EQ(p.exact_int_sum, 0);
    // The integer 4 is listed in the same six-decimal form as its neighbour.
    EXPECT_EQ(p.top_values, (std::vector<std::string>{"2.500000", "4.000000"}));
}

TEST(ColumnProfileAssembly, EstimateNeverExceedsTheValues) {
    // No exact count is kept for booleans, so the estimate is published. The
    // sketch saw a value the column did not: its 2 is capped at the one
    // value, which also makes the column constant.
    ColumnState s = state_of(kTypeBool, {D(1.0)});
    // Feeds the sketch behind the column's back: it now knows 0 and 1, while the column holds one
    // cell.
    s.distinct.sketch.add_number(0.0);
    const ColumnProfile p = publish(s);
    EXPECT_EQ(p.unique_approx, 1);
    // -1 means that there is no exact count, as opposed to a count of 0.
    EXPECT_EQ(p.unique_exact, -1);
    EXPECT_TRUE(p.is_constant);
}

TEST(ColumnProfileAssembly, FlagsComeFromTheSketchBeforeTheExactCount) {
    // Sketch sees one value, the exact set two: constant by the sketch.
    ColumnState a = state_of(kTypeInt, ints({1, 2}));
    // An empty sketch replaces the one that saw both values, and is then given a single value.
    a.distinct.sketch = CardinalitySketch();
    a.distinct.sketch.add_number(1.0);
    ColumnProfile p = publish(a);
    EXPECT_TRUE(p.is_constant);
    // The published estimate is replaced by the exact count, but only after the flag was decided
    // from the sketch.
    EXPECT_EQ(p.unique_approx, 2);
    EXPECT_EQ(p.unique_exact, 2);

    // Exact count 1 but sketch estimate 2 over two values: not constant.
    ColumnState b = state_of(kTypeInt, ints({1, 1}));
    // The column holds 1 twice; the 99 raises the sketch's estimate to 2, which the cap at two
    // values lets through.
    b.distinct.sketch.add_number(99.0);
    p = publish(b);
    EXPECT_FALSE(p.is_constant);
    EXPECT_EQ(p.unique_approx, 1);

    // Sketch-based unique_pct exactly 90: not high cardinality, even though
    // the exact percentage published afterwards is 100.
    ColumnState c = state_of(kTypeInt, ints({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    c.distinct.sketch = CardinalitySketch();
    // Nine of the ten values reach the sketch, so the flag sees 9 * 100 / 10 = 90, exactly on the
    // limit.
    for (int v = 0; v < 9; ++v) c.distinct.sketch.add_number(v);
    p = publish(c);
    EXPECT_FALSE(p.is_high_cardinality);
    EXPECT_DOUBLE_EQ(p.unique_pct, 100.0);
}

TEST(ColumnProfileAssembly, HighNullsIsStrictlyAbove20Percent) {
    // One null in five cells is exactly 20 percent and not high; one in four is 25 percent and is.
    for (const auto& [values, expected] : std::vector<std::pair<int, bool>>{{4, false}, {3, true}}) {
        Cells run;
        for (int i = 0; i < values; ++i) run.push_back(D(i));
        run.push_back(null());
        EXPECT_EQ(publish(state_of(kTypeFloat, run)).has_high_nulls, expected) << values << " values and one null";
    }
}

TEST(ColumnProfileAssembly, ListingCutRules) {
    struct Case {
        const char* what;
        int32_t type;
        SourceKind source;
        size_t published;
    };
    // The listing stops at 100 entries, except for text from a delimited source, which is
    // published whole.
    const std::vector<Case> cases = {
        {"delimited int", kTypeInt, SourceKind::kDelimitedText, 100},
        {"delimited float", kTypeFloat, SourceKind::kDelimitedText, 100},
        {"delimited str", kTypeStr, SourceKind::kDelimitedText, 5000},
        {"arrow int", kTypeInt, SourceKind::kArrow, 100},
        {"arrow str", kTypeStr, SourceKind::kArrow, 100},
    };
    for (const Case& k : cases) {
        Cells run;
        for (int i = 0; i < 5000; ++i) {
            if (k.type == kTypeInt) run.push_back(I(i));
            // The added half keeps the values from being whole numbers, so the float case doesn't
            // turn into a second int case.
            if (k.type == kTypeFloat) run.push_back(D(i + 0.5));
            if (k.type == kTypeStr) run.push_back(T("v" + std::to_string(i)));
        }
        const ColumnProfile p = publish(state_of(k.type, run, 1000), k.source);
        EXPECT_EQ(p.top_values.size(), k.published) << k.what;
        // The cut applies to the listing alone; the counts still speak of all 5000 values.
        EXPECT_EQ(p.unique_exact, 5000) << k.what;
        EXPECT_EQ(p.unique_approx, 5000) << k.what;
        EXPECT_TRUE(p.exact_unique_valid) << k.what;
        // The order is that of the strings, so "10" comes before "2" in an int column too.
        EXPECT_TRUE(std::is_sorted(p.top_values.begin(), p.top_values.end())) << k.what;
    }
}

TEST(ColumnProfileAssembly, TextColumnKeepsSketchBasedPercentage) {
    const ColumnProfile p = publish(state_of(kTypeStr, texts({"ab", "abcd", "ab", "ab"})));
    EXPECT_EQ(p.min_str_len, 2);
    EXPECT_EQ(p.max_str_len, 4);
    // (2 + 4 + 2 + 2) / 4 = 2.5: repeated texts count each time they occur.
    EXPECT_DOUBLE_EQ(p.mean_str_len, 2.5);
    EXPECT_EQ(p.unique_exact, 2);
    EXPECT_DOUBLE_EQ(p.unique_pct, 50.0);  // sketch estimate 2 of 4 values
    // The numeric fields of a text column stay at zero, so a 0 here is no measurement.
    EXPECT_EQ(p.mean, 0.0);
    EXPECT_EQ(p.val_max, 0.0);
    EXPECT_EQ(p.histogram_bins, (std::array<int64_t, 16>{}));
}

TEST(ColumnProfileAssembly, EmptyTextColumnKeepsZeroLengths) {
    // A single null: there is no text to measure and no value to divide by.
    const ColumnProfile p = publish(state_of(kTypeStr, {null()}));
    EXPECT_EQ(p.min_str_len, 0);
    EXPECT_EQ(p.max_str_len, 0);
    // With no values the percentage is set to 0 instead of dividing by zero.
    EXPECT_EQ(p.unique_pct, 0.0);
    EXPECT_DOUBLE_EQ(p.null_pct, 100.0);
    EXPECT_TRUE(p.has_high_nulls);
}

TEST(ColumnProfileAssembly, BoolColumnHasMomentsButNoHistogramOrListing) {
    const ColumnProfile p = publish(state_of(kTypeBool, doubles({1.0, 0.0, 1.0, 1.0})));
    EXPECT_EQ(p.type_str, "bool");
    // Booleans are fed as 1.0 and 0.0, so the mean is the share of true cells, 3 of 4.
    EXPECT_DOUBLE_EQ(p.mean, 0.75);
    EXPECT_GT(p.stddev, 0.0);
    EXPECT_EQ(p.val_min, 0.0);
    EXPECT_EQ(p.val_max, 1.0);
    EXPECT_EQ(p.range, 1.0);
    EXPECT_EQ(p.histogram_bins, (std::array<int64_t, 16>{}));
    EXPECT_TRUE(p.top_values.empty());
    EXPECT_EQ(p.unique_exact, -1);
    EXPECT_FALSE(p.exact_unique_valid);
    // With no exact set for booleans, the distinct count comes from the sketch.
    EXPECT_EQ(p.unique_approx, 2);
}

TEST(ColumnProfileAssembly, UnknownColumn) {
    // A column with nothing but a null has no type to go by; it must still publish without
    // failing.
    const ColumnProfile p = publish(state_of(kTypeUnknown, {null()}));
    EXPECT_EQ(p.type_str, "unknown");
    EXPECT_EQ(p.unique_exact, -1);
    EXPECT_EQ(p.mean, 0.0);
}

TEST(ColumnProfileAssembly, OverflowedListingKeepsTheSketchCount) {
    std::vector<int64_t> values;
    // The <= makes it 100,001 distinct values, enough for the column to give up its exact set.
    for (int64_t v = 0; v <= 100000; ++v) values.push_back(v);
    const ColumnState s = state_of(kTypeInt, ints(values), 4096);
    const ColumnProfile p = publish(s);
    EXPECT_FALSE(p.exact_unique_valid);
    EXPECT_EQ(p.unique_exact, -1);
    // An overflowed listing is dropped completely; a partial one could be taken for the full set
    // of values.
    EXPECT_TRUE(p.top_values.empty());
    EXPECT_EQ(p.unique_approx, s.distinct.sketch.estimate());
    // The percentage has to follow the sketch as well, since no exact count is left to replace it.
    EXPECT_NEAR(p.unique_pct, static_cast<double>(p.unique_approx) * 100.0 / 100001.0, 1e-9);
}

TEST(ColumnProfileAssembly, ArrowDifferences) {
    // The middle value is the largest uint64_t. It doesn't fit an int64_t and would turn into -1
    // if it were narrowed.
    ColumnState s = state_of(kTypeInt, {I(5), U(18446744073709551615ULL), mismatch()});
    s.unsupported_format = "+w:4";
    const ColumnProfile arrow = publish(s, SourceKind::kArrow);
    // The state did count one mismatch, but the Arrow rules publish none; the same state published
    // as text below shows it.
    EXPECT_EQ(arrow.type_mismatch_count, 0);
    EXPECT_EQ(arrow.type_mismatch_pct, 0.0);
    // Values above INT64_MAX are counted and listed on both paths.
    EXPECT_EQ(arrow.top_values, (std::vector<std::string>{"18446744073709551615", "5"}));
    EXPECT_EQ(arrow.unique_exact, 2);
    EXPECT_EQ(arrow.unsupported_types, (std::vector<std::string>{"+w:4"}));
    const ColumnProfile text = publish(s, SourceKind::kDelimitedText);
    EXPECT_EQ(text.type_mismatch_count, 1);
    // Sorted as text: "1..." comes before "5", although the number is far larger.
    EXPECT_EQ(text.top_values, (std::vector<std::string>{"18446744073709551615", "5"}));
}

TEST(ColumnProfileAssembly, ArrowDatetimeOfNumbersPublishesNoTextFields) {
    // The dates arrive as numbers, so there are no lengths to report, and 19000 occurs twice,
    // which leaves two distinct dates.
    const ColumnProfile p = publish(state_of(kTypeDatetime, doubles({19000.0, 19001.0, 19000.0})), SourceKind::kArrow);
    EXPECT_EQ(p.type_str, "datetime");
    EXPECT_EQ(p.min_str_len, 0);
    EXPECT_EQ(p.max_str_len, 0);
    EXPECT_FALSE(p.exact_unique_valid);
    EXPECT_EQ(p.unique_approx, 2) << "the sketch counts the dates";
}

// --- The table --------------------------------------------------------------

TableState table_of(std::vector<ColumnState> columns, int64_t rows) {
    TableState t;
    t.columns = std::move(columns);
    // Reads the size from t.columns, since the parameter was emptied by the move just above.
    t.pairs = PairState(static_cast<uint32_t>(t.columns.size()));
    // The row count is taken from the caller and not compared with the cells fed to the columns.
    t.rows = rows;
    return t;
}

// Feeds rows of x and y (columns 0 and 1) to the table's pairs.
void feed_pairs(TableState& t, const std::vector<double>& xs, const std::vector<double>& ys) {
    // Neither column has a presence array, so every row counts for the pair. ys must be at least
    // as long as xs, whose size sets the number of rows read.
    const PairBlockColumn columns[2] = {{0, xs.data(), nullptr}, {1, ys.data(), nullptr}};
    t.pairs.update(columns, 2, xs.size());
}

TEST(TableAssembly, TotalsAreComputedHereForBothSources) {
    // 3 rows x 4 columns, 2 null cells; an int, a float and a bool column count as numeric.
    const TableState t = table_of({named(kTypeInt, {I(1), null(), I(3)}, "a"),
                                   named(kTypeFloat, {D(0.5), D(1.5), D(2.5)}, "b"),
                                   named(kTypeStr, {T("x"), T("y"), null()}, "c"),
                                   named(kTypeBool, {D(1.0), D(0.0), D(1.0)}, "d")},
                                  3);
    // The same table is finalized twice, for text and for Arrow. The facts about the source come
    // in here and are not part of the table state.
    TableSource text;
    text.path = "dir/sub/t.csv";
    text.scan_time_ms = 1.5;
    text.is_sampled = true;
    text.delimiter = ";";
    const DatasetProfile p = t.finalize(text);
    EXPECT_EQ(p.file_path, "dir/sub/t.csv");
    EXPECT_EQ(p.file_name, "t.csv");
    EXPECT_EQ(p.num_rows, 3);
    EXPECT_EQ(p.num_cols, 4);
    EXPECT_EQ(p.num_numeric, 3);
    EXPECT_EQ(p.num_string, 1);
    // 3 rows times 4 columns; the 2 nulls among these 12 cells make about 16.7 percent.
    EXPECT_EQ(p.total_cells, 12);
    EXPECT_EQ(p.total_null_cells, 2);
    EXPECT_DOUBLE_EQ(p.overall_null_pct, 200.0 / 12);
    EXPECT_EQ(p.scan_time_ms, 1.5);
    EXPECT_TRUE(p.is_sampled);
    EXPECT_EQ(p.delimiter, ";");
    ASSERT_EQ(p.columns.size(), 4u);
    EXPECT_EQ(p.columns[2].name, "c");

    TableSource arrow;
    arrow.kind = SourceKind::kArrow;
    arrow.path = "dir/sub/t.parquet";
    const DatasetProfile q = t.finalize(arrow);
    EXPECT_EQ(q.file_path, "dir/sub/t.parquet");
    EXPECT_EQ(q.file_name, "dir/sub/t.parquet") << "an Arrow name is not split";
    EXPECT_EQ(q.num_rows, 3) << "without an announced count, the rows fed";
    EXPECT_EQ(q.total_cells, 12);
    EXPECT_EQ(q.scan_time_ms, 0.0);
    // No delimiter was set for the Arrow source, and none is made up.
    EXPECT_TRUE(q.delimiter.empty());
}

TEST(TableAssembly, AnnouncedRowsAreReportedUnchecked) {
    const TableState t = table_of({named(kTypeInt, {I(1), null()}, "a"), named(kTypeInt, {null(), null()}, "b")}, 2);
    TableSource source;
    source.kind = SourceKind::kArrow;
    // The announced count replaces the two rows fed, even when it is negative. With 1000 rows and
    // 2 columns there are 2000 cells, and 3 nulls make 0.15 percent; with -1 or 0 rows the
    // percentage is 0, as there is no cell count to divide by.
    for (const auto& [announced, cells, pct] : std::vector<std::tuple<int64_t, int64_t, double>>{
             {1000, 2000, 0.15}, {-1, -2, 0.0}, {0, 0, 0.0}}) {
        source.announced_rows = announced;
        const DatasetProfile p = t.finalize(source);
        EXPECT_EQ(p.num_rows, announced);
        EXPECT_EQ(p.total_cells, cells);
        // The nulls are still counted from the columns, 1 in a and 2 in b, whatever was announced.
        EXPECT_EQ(p.total_null_cells, 3);
        EXPECT_DOUBLE_EQ(p.overall_null_pct, pct);
    }
}

TEST(TableAssembly, AnEmptyTableHasNoCells) {
    // Zero cells must give 0 percent and not a division by zero.
    const DatasetProfile p = TableState().finalize(TableSource{});
    EXPECT_EQ(p.num_cols, 0);
    EXPECT_EQ(p.total_cells, 0);
    EXPECT_EQ(p.overall_null_pct, 0.0);
    EXPECT_TRUE(p.correlations.empty());
}

// Two columns that move together: y = 2x + 1 over `rows` rows.
TableState correlated(int64_t rows) {
    std::vector<int64_t> xs;
    std::vector<int64_t> ys;
    for (int64_t i = 0; i < rows; ++i) {
        xs.push_back(i);
        ys.push_back(2 * i + 1);
    }
    TableState t = table_of({named(kTypeInt, ints(xs), "x"), named(kTypeInt, ints(ys), "y")}, rows);
    // The pairs take doubles, so the ints are copied. The temporary vectors live until the call
    // has returned, which is as long as the pointers to them are needed.
    feed_pairs(t, std::vector<double>(xs.begin(), xs.end()), std::vector<double>(ys.begin(), ys.end()));
    return t;
}

TEST(TableAssembly, CorrelationsByTheRulesOfTheSource) {
    const TableState t = correlated(10);
    TableSource text;
    const DatasetProfile p = t.finalize(text);
    ASSERT_EQ(p.correlations.size(), 1u);
    EXPECT_EQ(p.correlations[0].col_a, "x");
    EXPECT_EQ(p.correlations[0].strength, "very_strong");
    EXPECT_FALSE(p.correlation_skipped);

    TableState skipped = t;
    skipped.skip_pairs = true;
    // The pair state is emptied too, so any correlation in the results below could not come from
    // old pairs.
    skipped.pairs = PairState();
    EXPECT_TRUE(skipped.finalize(text).correlation_skipped) << "delimited text: pairs not kept are a skipped step";
    TableSource arrow;
    arrow.kind = SourceKind::kArrow;
    const DatasetProfile a = skipped.finalize(arrow);
    EXPECT_FALSE(a.correlation_skipped) << "Arrow: no width rule, nothing reported as skipped";
    EXPECT_TRUE(a.correlations.empty());
    // The table that kept its pairs gives its one correlation under the Arrow rules as well, so
    // the empty list above is due to the missing pairs.
    EXPECT_EQ(t.finalize(arrow).correlations.size(), 1u);
}

TEST(TableAssembly, MergedPartsFinalizeToTheOnePassProfile) {
    const TableState whole = correlated(40);
    // Zero rows still give both columns their names and types and a pair state for two columns, so
    // the parts are ready to be fed and merged.
    TableState first = correlated(0);
    TableState second = correlated(0);
    for (int64_t i = 0; i < 40; ++i) {
        // Rows 0 to 16 go to the first part and 17 to 39 to the second, an uneven split of 17 and
        // 23.
        TableState& part = i < 17 ? first : second;
        feed(part.columns[0], kTypeInt, {I(i)});
        feed(part.columns[1], kTypeInt, {I(2 * i + 1)});
        feed_pairs(part, {static_cast<double>(i)}, {static_cast<double>(2 * i + 1)});
        // Feeding columns and pairs doesn't touch the table's row count, so it is kept in step
        // here.
        ++part.rows;
    }
    first.merge(second);
    const DatasetProfile a = first.finalize(TableSource{});
    const DatasetProfile b = whole.finalize(TableSource{});
    EXPECT_EQ(a.num_rows, 40);
    EXPECT_EQ(a.total_cells, b.total_cells);
    ASSERT_EQ(a.columns.size(), b.columns.size());
    for (size_t c = 0; c < a.columns.size(); ++c) {
        EXPECT_EQ(a.columns[c].top_values, b.columns[c].top_values);
        EXPECT_EQ(a.columns[c].exact_int_sum, b.columns[c].exact_int_sum);
        // The merged spread is rounded differently from the one-pass one, so it is compared with a
        // relative tolerance, unlike the listings and integer sums.
        EXPECT_NEAR(a.columns[c].stddev, b.columns[c].stddev, 1e-9 * b.columns[c].stddev);
    }
    ASSERT_EQ(a.correlations.size(), 1u);
    // y = 2x + 1 is an exact line, so the correlation is 1 up to rounding.
    EXPECT_NEAR(a.correlations[0].r, 1.0, 1e-12);
    EXPECT_EQ(first.finalize(TableSource{}).columns[0].mean, a.columns[0].mean) << "finalize changes nothing";
}

}  // namespace
}  // namespace quarn

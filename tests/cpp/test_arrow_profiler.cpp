/*
 * Feeds small in-memory Arrow batches to an ArrowProfiler and checks what reaches its state and
 * its final profile. A consumed batch updates one column state per column, with its distinct-value
 * sketch, and the list of column pairs; finalize turns these into a profile, frees the pairs and
 * keeps the result for later calls. Tests that look at pairs must therefore do so before
 * finalizing the profiler. Consuming releases the batch, so each call gets a newly built one.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "arrow/arrow_profiler.hpp"
#include "arrow_test_batch.hpp"
#include "stats/cardinality_sketch.hpp"

namespace quarn {
namespace {

using testing::bitmap;
using testing::bytes_of;
using testing::plain_column;
using testing::TestBatch;
using testing::TestColumn;

// Both structs are released by the call, even when it throws; the TestBatch outlives it so that
// its release counters can be read.
void consume(ArrowProfiler& p, TestBatch& batch) { p.consume_batch(&batch.schema, &batch.array); }

TEST(ArrowProfiler, DatesTimesAndTimestampsArriveAsRawCounts) {
    const int64_t micros = 1600000000123456;
    // The counts keep their own unit: 18262 days and 1577836800000 milliseconds are the same date,
    // yet each column reports its raw number. Negative counts lie before 1970.
    TestBatch batch(3, {
        plain_column<int32_t>("day", "tdD", {18262, -1, 5}),
        plain_column<int32_t>("sec", "tts", {86399, 0, 60}),
        plain_column<int64_t>("ms", "tdm", {1577836800000, 0, -86400000}),
        plain_column<int64_t>("ts", "tsu:UTC", {micros, 7, micros + 1}),
    });
    ArrowProfiler p("t", 3);
    consume(p, batch);
    // The microsecond counts are below 2^53, so their doubles are exact and can be compared with
    // EXPECT_EQ.
    const struct { double min, max; } expected[] = {
        {-1.0, 18262.0}, {0.0, 86399.0}, {-86400000.0, 1577836800000.0}, {7.0, static_cast<double>(micros + 1)}};
    for (size_t i = 0; i < 4; ++i) {
        const ColumnState& column = p.state.columns[i];
        EXPECT_EQ(column.type, kTypeDatetime);
        EXPECT_EQ(column.counts.values, 3);
        EXPECT_EQ(column.range.min, expected[i].min) << column.name;
        EXPECT_EQ(column.range.max, expected[i].max) << column.name;
    }
}

// The sketch receives exactly the values the column state receives, as doubles
// (NaN included), and texts as their bytes; nulls reach it not at all.
TEST(ArrowProfiler, SketchReceivesTheDecodedValues) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    TestColumn ints = plain_column<int32_t>("i", "i", {1, 999, 3});
    // Row 1 holds 999 under a null, so a decoder that skipped the bitmap would add a third value
    // to the sketch.
    ints.buffers[0] = bitmap({true, false, true});
    ints.null_count = 1;
    TestBatch batch(3, {
        ints,
        plain_column<double>("f", "g", {2.5, nan, -0.0}),
        TestColumn{"s", "u", {{}, bytes_of<int32_t>({0, 2, 2, 5}), bytes_of<char>({'a', 'b', 'x', 'y', 'z'})}},
    });
    ArrowProfiler p("t", 3);
    consume(p, batch);

    // Built by hand from the values expected to arrive. Equal registers show that the profiler
    // added the same values in the same form, for instance an int32 as a double.
    CardinalitySketch ints_expected, floats_expected, texts_expected;
    ints_expected.add_number(1.0);
    ints_expected.add_number(3.0);
    floats_expected.add_number(2.5);
    floats_expected.add_number(nan);
    floats_expected.add_number(-0.0);
    texts_expected.add_bytes("ab", 2);
    // The offsets 0, 2, 2, 5 cut the bytes into "ab", "" and "xyz": an empty text is a value, not
    // a null.
    texts_expected.add_bytes("", 0);
    texts_expected.add_bytes("xyz", 3);
    EXPECT_EQ(p.state.columns[0].distinct.sketch.registers, ints_expected.registers);
    EXPECT_EQ(p.state.columns[1].distinct.sketch.registers, floats_expected.registers);
    EXPECT_EQ(p.state.columns[2].distinct.sketch.registers, texts_expected.registers);
    EXPECT_EQ(p.state.columns[0].counts.nulls, 1);
    EXPECT_EQ(p.state.columns[1].counts.nulls, 1);  // NaN counts as null in the column state
}

// Each column is read from its own child offset, also when pairing.
TEST(ArrowProfiler, PairsReadEachColumnAtItsOwnOffset) {
    // The elements before each offset are decoys: reading from 0 would bring -100 into the minimum
    // of `a` and -7 into the pairs. With offset 1, `a` gives 1, 2, 3, 4.
    TestColumn a = plain_column<int32_t>("a", "i", {-100, 1, 2, 3, 4});
    a.offset = 1;
    // With offset 3, `b` gives 10, 20, null, 50. The validity bitmap is shifted by the same
    // offset, so its false bit 5 is row 5 - 3 = 2.
    TestColumn b = plain_column<float>("b", "f", {-7.f, -7.f, -7.f, 10.f, 20.f, 30.f, 50.f});
    b.offset = 3;
    b.buffers[0] = bitmap({true, true, true, true, true, false, true});
    b.null_count = 1;
    TestBatch batch(4, {a, b});
    ArrowProfiler p("t", 4);
    consume(p, batch);

    // The reference holds only the rows where both columns have a value; row 2 is left out
    // although `a` has a 3 there.
    PairAccumulator expected;
    expected.update(1.0, 10.0);
    expected.update(2.0, 20.0);
    expected.update(4.0, 50.0);  // row 2 is null in b
    const std::vector<PairAccumulator> pairs = p.state.pairs.finalize();
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].count, 3);
    EXPECT_DOUBLE_EQ(pairs[0].co_moment, expected.co_moment);
    EXPECT_DOUBLE_EQ(pairs[0].m2_a, expected.m2_a);
    EXPECT_DOUBLE_EQ(pairs[0].m2_b, expected.m2_b);
    EXPECT_EQ(p.state.columns[0].range.min, 1.0);
    EXPECT_EQ(p.state.columns[1].range.max, 50.0);
}

// With n columns there are n * (n - 1) / 2 pairs: 45 for 10 and 499500 for 1000. Past 1000 columns
// the expected number is 0 because no pair list is kept.
struct WidthCase {
    size_t columns;
    size_t pairs;
};

class ArrowProfilerWidth : public ::testing::TestWithParam<WidthCase> {};

TEST_P(ArrowProfilerWidth, PairListKeptUpTo1000Columns) {
    const WidthCase c = GetParam();
    std::vector<TestColumn> columns;
    for (size_t i = 0; i < c.columns; ++i) columns.push_back(plain_column<int64_t>("c" + std::to_string(i), "l", {1}));
    TestBatch batch(1, columns);
    ArrowProfiler p("t", 1);
    consume(p, batch);
    EXPECT_EQ(p.state.skip_pairs, c.pairs == 0);
    const std::vector<PairAccumulator> pairs = p.state.pairs.finalize();
    ASSERT_EQ(pairs.size(), c.pairs);
    if (c.pairs > 0) {
        // Pairs keep the lower column first and end with the last two columns; pair_index must
        // find the same slots that the list was filled in.
        const PairAccumulator& last = pairs.back();
        EXPECT_EQ(last.col_a, c.columns - 2);
        EXPECT_EQ(last.col_b, c.columns - 1);
        EXPECT_EQ(pairs[pair_index(3, 7, c.columns)].col_a, 3u);
        EXPECT_EQ(pairs[pair_index(3, 7, c.columns)].col_b, 7u);
        EXPECT_EQ(pairs[pair_index(3, 7, c.columns)].count, 1);
    }
}

// The names use only letters, digits and underscores, as GoogleTest requires of parameterised
// tests.
INSTANTIATE_TEST_SUITE_P(Widths, ArrowProfilerWidth,
                         ::testing::Values(WidthCase{10, 45}, WidthCase{1000, 499500}, WidthCase{1001, 0}),
                         [](const auto& info) { return std::to_string(info.param.columns) + "_columns"; });

TEST(ArrowProfiler, CopyAndMoveAreDeep) {
    TestBatch first(2, {plain_column<int64_t>("x", "l", {1, 2})});
    ArrowProfiler original("t", 4);
    consume(original, first);

    // The copy consumes a batch of its own. Were any state shared, the original's total would rise
    // from 2 to 4 with it.
    ArrowProfiler copy = original;
    TestBatch second(2, {plain_column<int64_t>("x", "l", {3, 4})});
    consume(copy, second);
    EXPECT_EQ(original.state.columns[0].counts.total, 2);
    EXPECT_EQ(copy.state.columns[0].counts.total, 4);
    EXPECT_EQ(original.state.pairs.finalize().size(), copy.state.pairs.finalize().size());

    ArrowProfiler moved = std::move(original);
    EXPECT_EQ(moved.state.columns[0].distinct.int_set.size(), 2u);
    // Reading `original` after the move is valid only because the class copies here; a move that
    // took over the state would break these checks.
    EXPECT_EQ(original.state.columns.size(), 1u);  // moving copies
    EXPECT_EQ(original.state.columns[0].distinct.int_set.size(), 2u);
}

TEST(ArrowProfiler, FinalizeFreesThePairListAndCachesTheProfile) {
    TestBatch batch(3, {plain_column<int32_t>("a", "i", {1, 2, 3}), plain_column<double>("b", "g", {2, 4, 7})});
    ArrowProfiler p("t", 3);
    consume(p, batch);
    const DatasetProfile first = p.finalize();
    EXPECT_TRUE(p.finalized);
    // The pair list is gone after the first call, so the correlation in the second profile can
    // only come from the cached one.
    EXPECT_EQ(p.state.pairs.column_count(), 0u);
    EXPECT_TRUE(p.state.pairs.finalize().empty());
    ASSERT_EQ(first.correlations.size(), 1u);
    // Must return the stored result: computing it again would find no pairs.
    const DatasetProfile second = p.finalize();
    EXPECT_EQ(second.correlations.size(), 1u);
    EXPECT_EQ(second.columns[0].mean, first.columns[0].mean);
    EXPECT_EQ(p.cached_profile.columns.size(), 2u);
}

// The totals follow the announced row count, or the rows consumed when asked.
TEST(ArrowProfiler, RowCountAnnouncedOrCounted) {
    for (const bool count_rows : {false, true}) {
        // Announces 1000 rows although only 3 batches of 3 arrive, so the two sources cannot be
        // confused: the totals are 1000 rows and 2000 cells, or 9 rows and 18 cells when counting.
        ArrowProfiler p("dir/t.parquet", 1000, count_rows);
        for (int k = 0; k < 3; ++k) {
            TestBatch batch(3, {plain_column<int32_t>("a", "i", {1, 2, 3}), plain_column<double>("b", "g", {2, 4, 7})});
            consume(p, batch);
        }
        const DatasetProfile profile = p.finalize();
        const int64_t rows = count_rows ? 9 : 1000;
        EXPECT_EQ(profile.num_rows, rows) << count_rows;
        EXPECT_EQ(profile.total_cells, rows * 2) << count_rows;
        EXPECT_EQ(profile.file_name, "dir/t.parquet");
        // The column's own total is 9 either way, since it counts the cells consumed and ignores
        // the announced number.
        EXPECT_EQ(profile.columns[0].total_count, 9);
    }
}

TEST(ArrowProfiler, RefusedBatchAfterSetupIsReleasedOnceArrayFirst) {
    // The first batch fixes the column names, so a later batch that calls its column "b" is
    // refused.
    TestBatch good(1, {plain_column<int64_t>("a", "l", {1})});
    ArrowProfiler p("t", 1);
    consume(p, good);
    EXPECT_EQ(good.array_releases, 1);
    EXPECT_EQ(good.schema_releases, 1);

    TestBatch renamed(1, {plain_column<int64_t>("b", "l", {5})});
    EXPECT_THROW(consume(p, renamed), std::runtime_error);
    EXPECT_EQ(renamed.array_releases, 1);
    EXPECT_EQ(renamed.schema_releases, 1);
    // The refused value 5 left no trace: the total is still 1 and the maximum is still the 1 of
    // the first batch.
    EXPECT_EQ(p.state.columns[0].counts.total, 1);
    EXPECT_EQ(p.state.columns[0].integers.max, 1);
}

}  // namespace
}  // namespace quarn

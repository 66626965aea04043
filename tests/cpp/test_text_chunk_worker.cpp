// The chunk worker reads blocks of records column by column. Whatever the
// block size, a chunk gives the WorkerResult of reading one record at a time
// (block_rows 1), field by field (the moments up to rounding); and the counts
// of each case are those the rules give for its few lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "text_input/chunk_worker.hpp"

namespace quarn {
namespace {

// The counts one column must end with.
struct ColumnCounts {
    int32_t type;
    int64_t valid;
    int64_t nulls;
    int64_t mismatches;
    // Records with too few or too many fields. Each one raises this count in every column but not
    // the row count, so a column's total is rows plus wrong_width.
    int64_t wrong_width;
};

// Rows where both columns of a pair hold a number.
struct PairRows {
    // Column positions counted from 0, with a below b in each pair listed.
    uint32_t a;
    uint32_t b;
    int64_t count;
};

// One input with its expected outcome. A hint of kTypeUnknown leaves the type to be settled by the
// values, and a row_limit of 0 sets no limit. A pair that no row feeds may be left out of pairs,
// but one with a count may not, since the listed counts must add up to all that were fed.
struct ChunkCase {
    const char* name;
    std::string text;  // header line first
    std::vector<int32_t> hints;
    int64_t row_limit;
    int64_t rows;
    std::vector<ColumnCounts> columns;
    std::vector<PairRows> pairs;
};

// Parameters print as their case names.
void PrintTo(const ChunkCase& c, std::ostream* os) { *os << c.name; }

// Splits at each comma with no regard to quotes, so a case must not quote its header names.
// Dropping the carriage return keeps it out of the last name when lines end in CRLF.
std::vector<std::string> header_names(const std::string& text) {
    std::vector<std::string> names(1);
    for (const char c : text.substr(0, text.find('\n'))) {
        if (c == ',') {
            names.emplace_back();
        } else if (c != '\r') {
            names.back() += c;
        }
    }
    return names;
}

// Runs the whole text as a single chunk. The task holds pointers to the locals here and to the
// text and hints of the case, so all of them must live until profile_chunk returns; only then is
// the result moved out of its slot.
WorkerResult run_chunk(const ChunkCase& c, size_t block_rows, bool skip_pairs = false) {
    const ProfileOptions options;
    const std::vector<std::string> names = header_names(c.text);
    std::vector<WorkerResult> results(1);
    std::atomic<uint64_t> bytes_done{0};
    ChunkTask task;
    task.options = &options;
    task.data = c.text.data();
    task.total = c.text.size();
    task.end = c.text.size();
    task.format = make_record_format(',', '"', 0, false);
    // The text begins with its header line, which must not be counted as a record; the names reach
    // the worker through task.names instead.
    task.skip_header = true;
    task.names = &names;
    task.type_hints = &c.hints;
    task.results = &results;
    task.row_limit = c.row_limit;
    task.skip_pairs = skip_pairs;
    task.bytes_done = &bytes_done;
    task.block_rows = block_rows;
    profile_chunk(task);
    // Progress must reach the full size even if a row limit ends the counting early, as in
    // RowLimitReachedInsideABlock.
    EXPECT_EQ(bytes_done.load(), c.text.size());
    return std::move(results[0]);
}

// Every exact field of a column state, the exact sets by their sizes.
auto column_fields(const ColumnState& a) {
    const DistinctValues& d = a.distinct;
    return std::make_tuple(a.name, a.type, a.counts.total, a.counts.nulls, a.counts.mismatches, a.counts.values,
                           a.counts.wrong_width, a.moments.n, a.range.min, a.range.max, a.lengths.count,
                           a.lengths.sum, a.lengths.min, a.lengths.max, a.sample.values, a.sample.rng,
                           d.small_strings, d.string_set.size(), d.strings_overflowed, d.double_set.size(),
                           d.doubles_overflowed, a.integers.is_pure_int64, a.integers.sum, a.integers.sum_overflowed,
                           a.integers.min, a.integers.max, d.int_set.size(), d.big_uint_set.size(), d.ints_overflowed,
                           d.sketch.registers);
}

// Two column states field by field (the moments, summed block by block, up
// to rounding), and the distinct values they list.
void expect_same_column(const ColumnState& a, const ColumnState& b) {
    EXPECT_EQ(column_fields(a), column_fields(b));
    // The tolerance is relative for large values and absolute below 1: two values near 2000000 may
    // differ by 0.002, two values near 0 by 1e-9. A NaN on either side fails, since its comparison
    // is false.
    const auto near = [](double x, double y) { return std::fabs(x - y) <= 1e-9 * std::max({1.0, std::fabs(x), std::fabs(y)}); };
    EXPECT_TRUE(near(a.moments.mean, b.moments.mean)) << a.moments.mean << " vs " << b.moments.mean;
    EXPECT_TRUE(near(a.moments.m2, b.moments.m2)) << a.moments.m2 << " vs " << b.moments.m2;
    EXPECT_TRUE(near(a.moments.m3, b.moments.m3)) << a.moments.m3 << " vs " << b.moments.m3;
    EXPECT_TRUE(near(a.moments.m4, b.moments.m4)) << a.moments.m4 << " vs " << b.moments.m4;
    // Sets of equal size but different members pass the check by size above; the finalized
    // listings compare the values themselves.
    EXPECT_EQ(a.distinct.finalize(a.type, a.integers.is_pure_int64).listing.values,
              b.distinct.finalize(b.type, b.integers.is_pure_int64).listing.values);
}

// These doubles are compared with no tolerance, unlike the column moments, so the pair statistics
// must not depend on block_rows even in their rounding.
auto pair_fields(const PairAccumulator& p) {
    return std::make_tuple(p.col_a, p.col_b, p.count, p.mean_a, p.mean_b, p.m2_a, p.m2_b, p.co_moment);
}

void expect_same_result(const WorkerResult& a, const WorkerResult& b) {
    EXPECT_EQ(std::make_tuple(a.state.rows, a.ok, a.error), std::make_tuple(b.state.rows, b.ok, b.error));
    // Leaves this function before the loop could index past the shorter vector.
    ASSERT_EQ(a.state.columns.size(), b.state.columns.size());
    for (size_t i = 0; i < a.state.columns.size(); ++i) {
        SCOPED_TRACE("column " + a.state.columns[i].name);
        expect_same_column(a.state.columns[i], b.state.columns[i]);
    }
    const std::vector<PairAccumulator> pa = a.state.pairs.finalize();
    const std::vector<PairAccumulator> pb = b.state.pairs.finalize();
    ASSERT_EQ(pa.size(), pb.size());
    for (size_t z = 0; z < pa.size(); ++z) EXPECT_EQ(pair_fields(pa[z]), pair_fields(pb[z])) << "pair " << z;
}

// Rows enough for several blocks of the pair statistics: an int column with
// nulls and mismatches, a float column typed late with nulls, a text column,
// and a wrong-width record now and then; the counts are taken as it is written.
ChunkCase many_rows() {
    // The expected counts start at 0 and grow with the text, so a change to the loop below keeps
    // text and counts in step only if both are changed together.
    ChunkCase c{"ManyRowsAcrossPairBlocks", "a,b,c\n", {kTypeInt, kTypeUnknown, kTypeStr}, 0, 0,
                {{kTypeInt, 0, 0, 0, 0}, {kTypeFloat, 0, 0, 0, 0}, {kTypeStr, 0, 0, 0, 0}}, {{0, 1, 0}}};
    for (int i = 0; i < 5000; ++i) {
        // True for i = 0, 997, 1994, 2991, 3988 and 4985: six records of two fields, the very
        // first among them, which leaves 4994 rows.
        if (i % 997 == 0) {
            c.text += "1,2\n";
            for (ColumnCounts& col : c.columns) ++col.wrong_width;
            continue;
        }
        ++c.rows;
        const bool a_null = i % 10 == 0;
        // Null wins where both rules apply: i = 130 is divisible by 10 and by 13 and is written as
        // an empty field.
        const bool a_mismatch = !a_null && i % 13 == 0;
        // Column b stays untyped until i = 3000, whose 3000.25 is its first value; after that each
        // multiple of 7 is null again.
        const bool b_null = i < 3000 || i % 7 == 0;
        c.text += a_null ? "" : a_mismatch ? "x" : std::to_string(i * 7919 % 1000);
        c.text += ",";
        c.text += b_null ? "NA" : std::to_string(i) + ".25";
        c.text += ",t" + std::to_string(i % 37) + "\n";
        ++(a_null ? c.columns[0].nulls : a_mismatch ? c.columns[0].mismatches : c.columns[0].valid);
        ++(b_null ? c.columns[1].nulls : c.columns[1].valid);
        ++c.columns[2].valid;
        if (!a_null && !a_mismatch && !b_null) ++c.pairs[0].count;
    }
    return c;
}

// Counts follow from the lines. In LateTypingAfterNullsInsideABlock column a is typed int by 12,
// so the later 1.5 is a mismatch, and only the rows with 12 and -3 feed its pairs. Bool columns
// take part in pairs, text columns do not. In RowLimitReachedInsideABlock wrong-width records use
// up none of the four rows, and the one after the fourth row is not counted.
std::vector<ChunkCase> chunk_cases() {
    return {
        many_rows(),
        {"MismatchRunAcrossBlockBoundaries",
         "a,b\n1,p\n2,q\nx,r\ny,s\nz,t\nw,u\n3,v\n4.5,w\n5,x\n",
         {kTypeInt, kTypeStr}, 0, 9,
         {{kTypeInt, 4, 0, 5, 0}, {kTypeStr, 9, 0, 0, 0}},
         {}},
        {"LateTypingAfterNullsInsideABlock",
         "a,b,c,d\n,NA,,\nNA,,n/a,\n?,1.5,,x\n12,2,Yes,\n1.5,x,n,hello\n7,,maybe,\n-3,3e2,TRUE,world\n",
         {kTypeUnknown, kTypeUnknown, kTypeUnknown, kTypeUnknown}, 0, 7,
         {{kTypeInt, 3, 3, 1, 0}, {kTypeFloat, 3, 3, 1, 0}, {kTypeBool, 3, 3, 1, 0}, {kTypeStr, 3, 4, 0, 0}},
         {{0, 1, 2}, {0, 2, 2}, {1, 2, 2}}},
        {"BlocksOfNullsOnly",
         "a,b,c\n,,\nNA,null,\n?,,NA\nN/A,NONE,\n,,\n,,\n2.5,7,\n,8,\n",
         {kTypeFloat, kTypeUnknown, kTypeUnknown}, 0, 8,
         {{kTypeFloat, 1, 7, 0, 0}, {kTypeInt, 2, 6, 0, 0}, {kTypeUnknown, 0, 8, 0, 0}},
         {{0, 1, 1}}},
        {"WrongWidthRecordsAmongTheRows",
         "a,b,c\n1,1.5,a\n2,2.5\n3,3.5,c,extra\n4,4.5,d\n5\n6,6.5,f\n",
         {kTypeInt, kTypeFloat, kTypeStr}, 0, 3,
         {{kTypeInt, 3, 0, 0, 3}, {kTypeFloat, 3, 0, 0, 3}, {kTypeStr, 3, 0, 0, 3}},
         {{0, 1, 3}}},
        {"RowLimitReachedInsideABlock",
         "a,b,c\n1,1.5,a\n2,2.5\n3,3.5,c\nx,4.5,d\n5\n6,6.5,f\n9\n7,7.5,g\n8,8.5,h\n",
         {kTypeInt, kTypeFloat, kTypeStr}, 4, 4,
         {{kTypeInt, 3, 0, 1, 2}, {kTypeFloat, 4, 0, 0, 2}, {kTypeStr, 4, 0, 0, 2}},
         {{0, 1, 3}}},
        {"BigUnsignedIntegers",
         "a,b\n18446744073709551615,1\n9223372036854775808,2\n-9223372036854775808,3\n"
         "18446744073709551616,4\n9223372036854775807,5\n",
         {kTypeInt, kTypeInt}, 0, 5,
         {{kTypeInt, 4, 0, 1, 0}, {kTypeInt, 5, 0, 0, 0}},
         {{0, 1, 4}}},
        {"QuotesLineEndsAndBlankLines",
         "id,price,name,flag,note\r\n"
         "1,9.99,\"Smith, J\",true,\r\n"
         "2,,\"a \"\"quoted\"\" name\",no,12\r\n"
         "\r\n"
         "3,1e3,plain,Y,x\r\n"
         "4,abc,\"multi\nline\",maybe,7\r\n"
         "\n"
         "NA,2.5,,0,\r\n"
         "6,-0.0,plain,1,8\n",
         {kTypeInt, kTypeFloat, kTypeStr, kTypeBool, kTypeUnknown}, 0, 6,
         {{kTypeInt, 5, 1, 0, 0},
          {kTypeFloat, 4, 1, 1, 0},
          {kTypeStr, 5, 1, 0, 0},
          {kTypeBool, 5, 0, 1, 0},
          {kTypeInt, 3, 2, 1, 0}},
         {{0, 1, 3}, {0, 3, 4}, {0, 4, 3}, {1, 3, 4}, {1, 4, 1}, {3, 4, 2}}},
    };
}

class ChunkBlocks : public testing::TestWithParam<std::tuple<ChunkCase, size_t>> {};

TEST_P(ChunkBlocks, GiveTheResultOfOneRecordAtATime) {
    const auto& [c, block_rows] = GetParam();
    // The reference run. For the parameter block_rows 1 both runs are alike, which only checks
    // that the worker repeats itself.
    const WorkerResult one = run_chunk(c, 1);
    const WorkerResult blocks = run_chunk(c, block_rows);
    expect_same_result(blocks, one);
    // Skipping pairs must leave no pair behind and must not disturb the column statistics.
    const WorkerResult no_pairs = run_chunk(c, block_rows, true);
    EXPECT_TRUE(no_pairs.state.pairs.finalize().empty());
    for (size_t i = 0; i < no_pairs.state.columns.size(); ++i) {
        expect_same_column(no_pairs.state.columns[i], one.state.columns[i]);
    }
}

TEST_P(ChunkBlocks, CountWhatTheRulesGive) {
    const auto& [c, block_rows] = GetParam();
    const WorkerResult result = run_chunk(c, block_rows);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.state.rows, c.rows);
    ASSERT_EQ(result.state.columns.size(), c.columns.size());
    for (size_t i = 0; i < c.columns.size(); ++i) {
        const ColumnState& column = result.state.columns[i];
        const ColumnCounts& want = c.columns[i];
        SCOPED_TRACE("column " + column.name);
        EXPECT_EQ(column.type, want.type);
        EXPECT_EQ(column.counts.values, want.valid);
        EXPECT_EQ(column.counts.nulls, want.nulls);
        EXPECT_EQ(column.counts.mismatches, want.mismatches);
        EXPECT_EQ(column.counts.wrong_width, want.wrong_width);
        EXPECT_EQ(column.counts.total, c.rows + want.wrong_width);
    }
    const uint32_t n = static_cast<uint32_t>(c.columns.size());
    const std::vector<PairAccumulator> pairs = result.state.pairs.finalize();
    // Summing over all pairs catches counts in pairs the case does not list.
    // QuotesLineEndsAndBlankLines lists 3 + 4 + 3 + 4 + 1 + 2 = 17, so a single row fed to a pair
    // with the text column would make 18.
    int64_t fed = 0;
    for (const PairAccumulator& p : pairs) fed += p.count;
    int64_t want_fed = 0;
    for (const PairRows& p : c.pairs) {
        EXPECT_EQ(pairs[pair_index(p.a, p.b, n)].count, p.count) << p.a << "," << p.b;
        want_fed += p.count;
    }
    EXPECT_EQ(fed, want_fed) << "pairs fed beyond those listed";
}

// The small sizes put block boundaries inside the short cases, while kChunkBlockRows is the
// library's own size. Eight cases by five sizes run each test 40 times.
INSTANTIATE_TEST_SUITE_P(
    BlockSizes, ChunkBlocks,
    testing::Combine(testing::ValuesIn(chunk_cases()),
                     testing::Values(size_t{1}, size_t{2}, size_t{3}, size_t{7}, kChunkBlockRows)),
    [](const testing::TestParamInfo<ChunkBlocks::ParamType>& info) {
        // Test names may hold only letters, digits and underscores and must be unique, so case
        // names keep to these and no block size may be listed twice.
        return std::string(std::get<0>(info.param).name) + "_" + std::to_string(std::get<1>(info.param));
    });

}  // namespace
}  // namespace quarn

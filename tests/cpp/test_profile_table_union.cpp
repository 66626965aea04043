// Tables of different columns lined up by name: the aligned states merge to
// the one pass over the table whose missing cells are null.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "column_cells.hpp"
#include "profile/table_union.hpp"

namespace quarn {
namespace {

using namespace cells;

// A table of int columns: one run of cells per column, the pairs fed with
// the rows where both columns hold a number.
TableState table_of(const std::vector<std::string>& names, const std::vector<Cells>& runs) {
    TableState t;
    // The first run sets the row count, so runs must not be empty and each run must hold at least
    // that many cells; the loop below indexes them unchecked.
    const size_t rows = runs.front().size();
    std::vector<std::vector<double>> values(names.size(), std::vector<double>(rows, 0.0));
    std::vector<std::vector<uint8_t>> present(names.size(), std::vector<uint8_t>(rows, 0));
    std::vector<PairBlockColumn> block;
    for (size_t c = 0; c < names.size(); ++c) {
        ColumnState s = state_of(kTypeInt, runs[c]);
        s.name = names[c];
        t.columns.push_back(std::move(s));
        for (size_t r = 0; r < rows; ++r) {
            if (runs[c][r].kind != CellKind::kValue) continue;
            values[c][r] = static_cast<double>(runs[c][r].integer);
            present[c][r] = 1;
        }
        // The block keeps raw pointers into values and present. Both were given their full size
        // before the loop, so filling them never moves the cells, and they stay alive until the
        // update below has read them.
        block.push_back(PairBlockColumn{static_cast<uint32_t>(c), values[c].data(), present[c].data()});
    }
    t.pairs = PairState(static_cast<uint32_t>(names.size()));
    t.pairs.update(block.data(), block.size(), rows);
    t.rows = static_cast<int64_t>(rows);
    return t;
}

TEST(AlignColumns, AlignedStatesMergeToTheTableWithNullsWhereAColumnIsMissing) {
    const std::vector<std::string> names{"x", "y", "z"};
    TableState first = table_of({"x", "y"}, {ints({1, 2, 3}), ints({10, 21, 29})});
    TableState second = table_of({"z", "y"}, {ints({5, 6}), ints({40, 50})});
    // The index list gives the place in names of each column the table already has: x goes to 0
    // and y to 1, so z is the one that must be made.
    align_columns(first, names, {0, 1});
    // Here the columns also change order: z moves from 0 to 2 and y stays at 1. Both tables need
    // the same column order before the merge, which pairs columns by position.
    align_columns(second, names, {2, 1});
    first.merge(second);
    // The expected table is the rows of first followed by those of second: x has no cells in the
    // last two rows, z none in the first three, and y runs through all five.
    const TableState whole = table_of(names, {{I(1), I(2), I(3), null(), null()},
                                              ints({10, 21, 29, 40, 50}),
                                              {null(), null(), null(), I(5), I(6)}});
    const DatasetProfile got = first.finalize(TableSource{});
    const DatasetProfile want = whole.finalize(TableSource{});
    ASSERT_EQ(got.columns.size(), 3u);
    for (size_t c = 0; c < 3; ++c) {
        const ColumnProfile& g = got.columns[c];
        const ColumnProfile& w = want.columns[c];
        EXPECT_EQ(g.name, w.name);
        EXPECT_EQ(g.type_str, w.type_str) << g.name;
        EXPECT_EQ(g.total_count, w.total_count) << g.name;
        EXPECT_EQ(g.null_count, w.null_count) << g.name;
        EXPECT_EQ(g.exact_int_sum, w.exact_int_sum) << g.name;
        EXPECT_EQ(g.top_values, w.top_values) << g.name;
        // The mean may round differently when two parts are merged than in one pass, so it gets a
        // relative bound, while the counts and the integer sum (150 for y) must match exactly.
        EXPECT_NEAR(g.mean, w.mean, 1e-12 * std::abs(w.mean)) << g.name;
    }
    EXPECT_EQ(got.total_null_cells, 5);  // x lacks 2 rows, z 3
    const std::vector<PairAccumulator> g = first.pairs.finalize();
    const std::vector<PairAccumulator> w = whole.pairs.finalize();
    ASSERT_EQ(g.size(), w.size());
    // x and y share three rows, y and z two, and x and z none, so the pairs cover full, partial
    // and no overlap.
    for (size_t z = 0; z < w.size(); ++z) {
        EXPECT_EQ(g[z].count, w[z].count) << z;
        EXPECT_NEAR(g[z].co_moment, w[z].co_moment, 1e-9) << z;
    }
}

TEST(AlignColumns, AColumnOfNoRowsStaysEmptyAndPairsCanBeSkipped) {
    TableState t;
    t.columns.resize(1);
    t.columns[0].name = "a";
    t.skip_pairs = true;
    // The only column moves from 0 to 1, and b is created in front of it.
    align_columns(t, {"b", "a"}, {1});
    ASSERT_EQ(t.columns.size(), 2u);
    EXPECT_EQ(t.columns[0].name, "b");
    EXPECT_EQ(t.columns[0].counts.total, 0);
    EXPECT_EQ(t.columns[1].name, "a");
    EXPECT_EQ(t.pairs.column_count(), 0u) << "no pairs were kept, none are made";
}

TEST(AlignColumns, AMissingColumnCountsTheRecordsOfTheWrongWidthToo) {
    // Three rows of a text file and two records of the wrong width, which every column counts.
    TableState t;
    t.columns.resize(1);
    t.columns[0].name = "a";
    OwnedBlock owned;
    lay_out(owned, kTypeInt, ints({1, 2, 3}), 2);
    t.columns[0].update(owned.block);
    // The row count leaves out the two records of the wrong width. A missing column filled from
    // this number would count 3 cells instead of the 5 that column a has.
    t.rows = 3;
    t.skip_pairs = true;
    ASSERT_EQ(t.columns[0].counts.total, 5);
    EXPECT_EQ(cells_per_column(t), 5);
    align_columns(t, {"a", "b"}, {0});
    EXPECT_EQ(t.columns[1].counts.total, 5);
    EXPECT_EQ(t.columns[1].counts.nulls, 5);
}

}  // namespace
}  // namespace quarn

// Feeding a column state whole blocks gives the state of feeding it one row
// at a time (one-row blocks): exactly, but for the moments, which blocks
// sum in another order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "column_cells.hpp"
#include "stats/column_state.hpp"

namespace quarn {
namespace {

using namespace cells;

struct BlockCase {
    const char* what;
    int32_t type;
    Cells cells;
    std::vector<size_t> block_rows;  // the cuts tried besides one row at a time
};

// Compares two states field by field. Only the mean and m2 get a tolerance, relative to their size
// but never below that for 1.0, since blocks add in another order and rounding differs. Anything
// that depends on cell order, such as the sample and its generator, must match exactly.
void expect_same_state(const ColumnState& a, const ColumnState& b) {
    EXPECT_EQ(a.type, b.type);
    EXPECT_EQ(a.counts.total, b.counts.total);
    EXPECT_EQ(a.counts.nulls, b.counts.nulls);
    EXPECT_EQ(a.counts.mismatches, b.counts.mismatches);
    EXPECT_EQ(a.counts.values, b.counts.values);
    EXPECT_EQ(a.counts.wrong_width, b.counts.wrong_width);
    EXPECT_EQ(a.moments.n, b.moments.n);
    EXPECT_NEAR(a.moments.mean, b.moments.mean, 1e-12 * std::max(1.0, std::fabs(b.moments.mean)));
    EXPECT_NEAR(a.moments.m2, b.moments.m2, 1e-9 * std::max(1.0, b.moments.m2));
    EXPECT_EQ(a.range.min, b.range.min);
    // -0.0 and 0.0 compare equal, so the sign is checked on its own. It shows whether a block
    // keeps the same zero as row-by-row feeding when both occur.
    EXPECT_EQ(std::signbit(a.range.min), std::signbit(b.range.min));
    EXPECT_EQ(a.range.max, b.range.max);
    EXPECT_EQ(a.integers.is_pure_int64, b.integers.is_pure_int64);
    EXPECT_EQ(a.integers.min, b.integers.min);
    EXPECT_EQ(a.integers.max, b.integers.max);
    EXPECT_EQ(a.integers.sum, b.integers.sum);
    EXPECT_EQ(a.integers.sum_overflowed, b.integers.sum_overflowed);
    EXPECT_EQ(a.lengths.count, b.lengths.count);
    EXPECT_EQ(a.lengths.sum, b.lengths.sum);
    EXPECT_EQ(a.lengths.min, b.lengths.min);
    EXPECT_EQ(a.lengths.max, b.lengths.max);
    EXPECT_EQ(a.sample.values, b.sample.values);
    EXPECT_EQ(a.sample.rng, b.sample.rng);
    // Registers are compared instead of the estimate, because different registers can still give
    // the same estimate.
    EXPECT_EQ(a.distinct.sketch.registers, b.distinct.sketch.registers);
    EXPECT_EQ(a.distinct.small_strings, b.distinct.small_strings);
    // The larger distinct sets are compared through their listings, which do not depend on the
    // order in which values went in.
    const DistinctFigures fa = a.distinct.finalize(a.type, a.integers.is_pure_int64);
    const DistinctFigures fb = b.distinct.finalize(b.type, b.integers.is_pure_int64);
    EXPECT_EQ(fa.listing.available, fb.listing.available);
    EXPECT_EQ(fa.listing.values, fb.listing.values);
}

Cells repeat(const Cells& pattern, size_t times) {
    Cells out;
    for (size_t k = 0; k < times; ++k) out.insert(out.end(), pattern.begin(), pattern.end());
    return out;
}

// Every 11th cell, starting with the first, is null. With n = 3000 that makes 273 nulls and 2727
// values, well past the 512 the sample holds, and with step 7 the values start below zero at -293.
Cells numbered_ints(size_t n, int64_t step) {
    Cells out;
    for (size_t i = 0; i < n; ++i) out.push_back(i % 11 == 0 ? null() : I(static_cast<int64_t>(i) * step - 300));
    return out;
}

std::vector<BlockCase> block_cases() {
    const double inf = std::numeric_limits<double>::infinity();
    // Two integers, nine mismatches and two integers make 13 cells. Blocks of 5 then include one,
    // cells 5 to 9, that holds nothing but mismatches.
    Cells mismatch_run = ints({1, 2});
    for (int i = 0; i < 9; ++i) mismatch_run.push_back(mismatch());
    for (const int64_t v : {3, 4}) mismatch_run.push_back(I(v));
    // Five leading nulls mean that blocks of 2 or 4 begin with all-null blocks, while a block of 6
    // holds the nulls and the first value together.
    Cells late = {null(), null(), null(), null(), null()};
    for (const double x : {2.5, -0.0, 0.0, 7.25}) late.push_back(D(x));
    late.push_back(null());
    late.push_back(mismatch());
    late.push_back(D(1.5));
    Cells texts_then_more;
    for (int i = 0; i < 150; ++i) texts_then_more.push_back(i % 9 == 0 ? null() : T("w" + std::to_string(i % 70)));
    // The overflow case has a total that fits again: INT64_MAX - 3 + 2 + 1 reaches the limit, the
    // next 1 passes it, and -9 + 4 brings the full total back to INT64_MAX - 4. A block that
    // checked only its total would miss the overflow, which row-by-row feeding sees at the fourth
    // cell.
    return {
        {"a block boundary inside a run of mismatches", kTypeInt, mismatch_run, {2, 3, 5, 8}},
        {"late typing inside a block: nulls, then the first values", kTypeFloat, late, {2, 4, 6, 7}},
        {"blocks of nulls only", kTypeInt, {null(), null(), null(), null(), null(), null(), I(4), null()}, {2, 3, 6}},
        {"integers with big unsigned values and nulls", kTypeInt,
         {I(5), null(), mismatch(), I(-7), U(uint64_t{1} << 63), I(5), null(), U(UINT64_MAX)}, {2, 3, 5}},
        {"an exact sum that overflows mid-block", kTypeInt, ints({INT64_MAX - 3, 2, 1, 1, -9, 4}), {2, 4}},
        {"doubles with NaN, infinities and both zeros", kTypeFloat,
         {D(1.5), D(inf), D(-0.0), D(0.0), D(std::nan("")), D(2.25), D(-inf), D(0.0)}, {2, 3, 5}},
        {"more than 512 numbers: the sample draws across blocks", kTypeInt, numbered_ints(3000, 7), {64, 1000, 2048}},
        {"texts past the small list, with nulls", kTypeStr, texts_then_more, {10, 64, 65, 100}},
        {"list lengths", kTypeList, {L(3), null(), L(-1), L(0), L(12)}, {2, 3}},
        {"booleans", kTypeBool, repeat({D(1.0), D(0.0), null(), D(1.0), mismatch()}, 200), {3, 512, 700}},
    };
}

// One-row blocks are the reference. The whole run as a single block and each listed cut are
// compared with it, so a failure names the block size through the trace.
TEST(ColumnBlocks, GiveTheStateOfOneRowAtATime) {
    for (const BlockCase& c : block_cases()) {
        SCOPED_TRACE(c.what);
        const ColumnState rows = state_of(c.type, c.cells, 1);
        const ColumnState whole = state_of(c.type, c.cells);
        expect_same_state(whole, rows);
        for (const size_t block_rows : c.block_rows) {
            SCOPED_TRACE("blocks of " + std::to_string(block_rows));
            expect_same_state(state_of(c.type, c.cells, block_rows), rows);
        }
    }
}

// The block carries the float type both times, yet nulls alone do not make the state adopt it.
// Only a cell that is not null settles the type.
TEST(ColumnBlocks, AllNullBlockKeepsTheTypeUnset) {
    ColumnState s;
    feed(s, kTypeFloat, {null(), null(), null()});
    EXPECT_EQ(s.type, kTypeUnknown);
    EXPECT_EQ(s.counts.nulls, 3);
    EXPECT_EQ(s.counts.total, 3);
    feed(s, kTypeFloat, {mismatch()});
    EXPECT_EQ(s.type, kTypeFloat) << "a mismatch types the column";
}

TEST(ColumnBlocks, WrongWidthRecordsCountOncePerBlock) {
    ColumnState s;
    OwnedBlock a;
    // The last argument gives a number of wrong-width records beside the cells. The second block
    // has no cells at all and must still count: 2 + 3 = 5, and with the two values the total is 7.
    lay_out(a, kTypeInt, ints({1, 2}), 2);
    s.update(a.block);
    OwnedBlock b;
    lay_out(b, kTypeInt, {}, 3);
    s.update(b.block);
    EXPECT_EQ(s.counts.wrong_width, 5);
    EXPECT_EQ(s.counts.total, 7);
    EXPECT_EQ(s.counts.values, 2);
}

}  // namespace
}  // namespace quarn

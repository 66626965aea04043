// Each member state of a column, on its own: for a table of value sequences,
// any cut into blocks and any split into parts merged in order gives the
// one-pass state (exactly, except moments up to rounding and the sample,
// which blocks keep exactly and merges only draw from).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "column_cells.hpp"
#include "stats/cell_counts.hpp"
#include "stats/distinct_values.hpp"
#include "stats/extremes.hpp"
#include "stats/moments.hpp"
#include "stats/sample.hpp"
#include "stats/text_lengths.hpp"

namespace quarn {
namespace {

using namespace cells;

// One entry of the table the laws run over: `type` is the column type the cells are laid out
// under, and `what` opens each failure message.
struct Sequence {
    const char* what;
    int32_t type;
    Cells cells;
};

// Makes a column of n cells whose nulls, mismatches and values all come from one draw per cell.
// The same seed gives the same column on each call, so a failure repeats and each test sees the
// same data.
Cells random_cells(uint64_t seed, ValueForm form, size_t n) {
    std::mt19937_64 rng(seed);
    Cells out;
    for (size_t i = 0; i < n; ++i) {
        const uint64_t r = rng();
        // About one cell in 13 is null, and one in 31 of the rest a mismatch. The null test comes
        // first, so a draw of 403, a multiple of both, gives a null.
        if (r % 13 == 0) {
            out.push_back(null());
            continue;
        }
        if (r % 31 == 0) {
            out.push_back(mismatch());
            continue;
        }
        switch (form) {
            case ValueForm::kInteger:
                // The unsigned branch gives UINT64_MAX - 2 up to UINT64_MAX, which no int64 can
                // hold; the other gives -2500 to 2499.
                out.push_back(r % 97 == 0 ? U(UINT64_MAX - r % 3) : I(static_cast<int64_t>(r % 5000) - 2500));
                break;
            case ValueForm::kDouble: {
                const double special[] = {std::nan(""), std::numeric_limits<double>::infinity(), -0.0, 0.0};
                // Ordinary values are multiples of 1/16 from -3000 to 3249.9375, which a double
                // holds exactly, so a difference between two states comes from their arithmetic
                // and not from the input. About one draw in 41 takes a NaN, an infinity or a zero
                // of either sign instead.
                out.push_back(D(r % 41 == 0 ? special[r % 4] : static_cast<double>(r % 100000) / 16.0 - 3000.0));
                break;
            }
            // A run of 0 to 8 equal letters, then # and a number from 0 to 399, so 2 to 12 bytes
            // and never empty. A draw of 409 gives tttt#9.
            case ValueForm::kText: out.push_back(T(std::string(r % 9, static_cast<char>('a' + r % 26)) + "#" +
                                                  std::to_string(r % 400)));
                break;
            // Lengths run from -3 to 46, so a few of those handed to L are negative.
            default: out.push_back(L(static_cast<int64_t>(r % 50) - 3));
        }
    }
    return out;
}

// Rebuilt from fixed seeds on each call. The ints near the limits are ordered so that the running
// sum of one pass reaches exactly INT64_MAX after the third cell and ends at -1, without leaving
// int64. The last sequence has no value at all, so its states must agree on what they hold before
// a first value.
std::vector<Sequence> sequences() {
    return {
        {"small ints", kTypeInt, ints({3, -1, 4, 1, -5, 9, 2, 6})},
        {"ints near the int64 limits", kTypeInt, ints({INT64_MAX - 2, 1, 1, -7, INT64_MIN + 3, -1, 5})},
        {"random ints with big unsigned", kTypeInt, random_cells(1, ValueForm::kInteger, 3000)},
        {"random doubles with NaN and zeros", kTypeFloat, random_cells(2, ValueForm::kDouble, 3000)},
        {"random texts", kTypeStr, random_cells(3, ValueForm::kText, 3000)},
        {"random lengths", kTypeList, random_cells(4, ValueForm::kLength, 1000)},
        {"only nulls and mismatches", kTypeInt, {null(), mismatch(), null()}},
    };
}

// A member state's three laws over the table: blocks of any size and merges
// of any split give the one-pass state. `update(state, block)` feeds a
// block, `merge(into, later)` folds, `expect_same(a, b, what)` compares.
template <typename State, typename Update, typename Merge, typename Same>
void expect_split_laws(Update update, Merge merge, Same expect_same) {
    for (const Sequence& seq : sequences()) {
        const size_t n = seq.cells.size();
        State whole;
        OwnedBlock all;
        lay_out(all, seq.type, seq.cells);
        // The reference state: one update over a single block with the full sequence. The
        // comparisons below pass it second, as the expected side.
        update(whole, all.block);
        // Blocks of 256 cut 3000 cells into 12, the last with 184; the short sequences fit in one.
        // std::min ends the last block at n, since begin + block_rows may run past the end.
        for (const size_t block_rows : {size_t{1}, size_t{2}, size_t{7}, size_t{256}}) {
            State blocks;
            for (size_t begin = 0; begin < n; begin += block_rows) {
                OwnedBlock part;
                lay_out(part, seq.type,
                        Cells(seq.cells.begin() + static_cast<std::ptrdiff_t>(begin),
                              seq.cells.begin() + static_cast<std::ptrdiff_t>(std::min(n, begin + block_rows))));
                update(blocks, part.block);
            }
            // The final argument tells the comparison that one state saw all cells in order.
            // ExactIntegers and Sample use it to demand more here than after a merge.
            expect_same(blocks, whole, std::string(seq.what) + ", blocks of " + std::to_string(block_rows), true);
        }
        std::mt19937_64 rng(n);
        for (int trial = 0; trial < 6; ++trial) {
            std::vector<size_t> cuts{0, n};
            // Trial t adds t cuts to 0 and n, which gives t + 1 parts. Cuts may repeat or fall on
            // 0, so a part can have no cells and still has to merge. The test for n == 0 keeps the
            // modulo from dividing by zero.
            for (int k = 0; k < trial; ++k) cuts.push_back(n == 0 ? 0 : rng() % n);
            std::sort(cuts.begin(), cuts.end());
            State merged;
            for (size_t k = 0; k + 1 < cuts.size(); ++k) {
                State part;
                OwnedBlock owned;
                lay_out(owned, seq.type,
                        Cells(seq.cells.begin() + static_cast<std::ptrdiff_t>(cuts[k]),
                              seq.cells.begin() + static_cast<std::ptrdiff_t>(cuts[k + 1])));
                update(part, owned.block);
                // The first part is copied in rather than merged into a fresh state, so the
                // receiver of each merge starts from a state that was fed its own part. Parts then
                // fold left to right, which the sign of a zero and the integer sum depend on.
                if (k == 0) {
                    merged = part;
                } else {
                    merge(merged, part);
                }
            }
            expect_same(merged, whole, std::string(seq.what) + ", " + std::to_string(trial + 1) + " parts", false);
        }
    }
}

TEST(MemberStates, CellCountsOfAnySplitEqualOnePass) {
    expect_split_laws<CellCounts>(
        [](CellCounts& s, const ColumnBlock& b) { s.update(b); },
        [](CellCounts& a, const CellCounts& b) { a.merge(b); },
        [](const CellCounts& a, const CellCounts& b, const std::string& what, bool) {
            EXPECT_EQ(a.total, b.total) << what;
            EXPECT_EQ(a.nulls, b.nulls) << what;
            EXPECT_EQ(a.mismatches, b.mismatches) << what;
            EXPECT_EQ(a.values, b.values) << what;
            // Each row falls into one class, so the four classes must add up to the total.
            EXPECT_EQ(a.total, a.nulls + a.mismatches + a.values + a.wrong_width) << what;
        });
}

TEST(MemberStates, MomentsOfAnySplitEqualOnePassUpToRounding) {
    expect_split_laws<Moments>(
        [](Moments& s, const ColumnBlock& b) { s.update(b); },
        [](Moments& a, const Moments& b) { a.merge(b); },
        [](const Moments& a, const Moments& b, const std::string& what, bool) {
            EXPECT_EQ(a.n, b.n) << what;
            // The tolerance is relative to the largest of |y|, `scale` and 1, so values near zero
            // get an absolute 1e-9. A NaN on either side makes the comparison false, so the double
            // sequence passes only if its NaN cells do not reach the moments.
            const auto near = [](double x, double y, double scale) {
                return std::fabs(x - y) <= 1e-9 * std::max({1.0, std::fabs(y), scale});
            };
            // The mean rounds on the scale of the values (near the int64
            // limits that scale is 2^63, whatever the mean).
            const double scale = b.n > 0 ? std::sqrt(b.m2 / static_cast<double>(b.n)) : 0.0;
            // For the ints near the limits the mean is -1/7 but the standard deviation about
            // 4.9e18, so an error up to about 4.9e9 passes; judged by the mean alone, only 1e-9
            // would.
            EXPECT_TRUE(near(a.mean, b.mean, scale)) << what << ": " << a.mean << " vs " << b.mean;
            EXPECT_TRUE(near(a.m2, b.m2, 0.0)) << what;
            // The cubes have both signs and may cancel to almost nothing, so m3 is held against
            // m2^1.5, which bounds it. m2 and m4 add up non-negative terms and can be judged by
            // their own size.
            EXPECT_TRUE(near(a.m3, b.m3, std::pow(b.m2, 1.5))) << what;
            EXPECT_TRUE(near(a.m4, b.m4, 0.0)) << what;
        });
}

TEST(MemberStates, ValueRangeOfAnySplitEqualsOnePassBitForBit) {
    expect_split_laws<ValueRange>(
        [](ValueRange& s, const ColumnBlock& b) { s.update(b); },
        [](ValueRange& a, const ValueRange& b) { a.merge(b); },
        [](const ValueRange& a, const ValueRange& b, const std::string& what, bool) {
            // Bit for bit: -0.0 and 0.0 differ here.
            EXPECT_EQ(std::signbit(a.min), std::signbit(b.min)) << what;
            // == takes -0.0 and 0.0 as equal, hence the separate signbit checks. It is false for
            // NaN, so a NaN kept as an extreme would fail here too.
            EXPECT_EQ(a.min, b.min) << what;
            EXPECT_EQ(std::signbit(a.max), std::signbit(b.max)) << what;
            EXPECT_EQ(a.max, b.max) << what;
        });
}

TEST(MemberStates, ValueRangeKeepsTheFirstZeroOfEachSign) {
    // Each case is a run with the expected sign bits of min and max, true for -0.0. In 1.0, -0.0,
    // 0.0 the min drops to -0.0 and the later 0.0 is not smaller, so the min stays negative.
    const std::vector<std::pair<Cells, std::pair<bool, bool>>> cases = {
        {doubles({0.0, -0.0}), {false, false}}, {doubles({-0.0, 0.0}), {true, true}},
        {doubles({1.0, -0.0, 0.0}), {true, false}}, {doubles({-1.0, 0.0, -0.0}), {false, false}},
        {doubles({0.0, 0.0, 0.0, 0.0, 0.0, -0.0, 0.0}), {false, false}}};
    for (const auto& [run, signs] : cases) {
        // SIZE_MAX puts the run into one block: begin is 0 there, so begin + block_rows does not
        // wrap, and the next step ends the loop.
        for (const size_t block_rows : {size_t{1}, size_t{3}, SIZE_MAX}) {
            ValueRange r;
            for (size_t begin = 0; begin < run.size(); begin += block_rows) {
                OwnedBlock owned;
                lay_out(owned, kTypeFloat,
                        Cells(run.begin() + static_cast<std::ptrdiff_t>(begin),
                              run.begin() + static_cast<std::ptrdiff_t>(std::min(run.size(), begin + block_rows))));
                r.update(owned.block);
            }
            // The expected sign counts only where the extreme is a zero. In 1.0, -0.0, 0.0 the max
            // is 1.0, and the `false` given for it goes unused.
            if (r.min == 0.0) {
                EXPECT_EQ(std::signbit(r.min), signs.first) << block_rows;
            }
            if (r.max == 0.0) {
                EXPECT_EQ(std::signbit(r.max), signs.second) << block_rows;
            }
        }
    }
}

TEST(MemberStates, ExactIntegersOfAnySplitEqualOnePass) {
    expect_split_laws<ExactIntegers>(
        [](ExactIntegers& s, const ColumnBlock& b) { s.update(b); },
        [](ExactIntegers& a, const ExactIntegers& b) { a.merge(b); },
        [](const ExactIntegers& a, const ExactIntegers& b, const std::string& what, bool blocks) {
            EXPECT_EQ(a.is_pure_int64, b.is_pure_int64) << what;
            EXPECT_EQ(a.min, b.min) << what;
            EXPECT_EQ(a.max, b.max) << what;
            // Where a running sum overflows depends on the split, so the sums
            // of merged parts compare only where neither froze; blocks
            // keep the one-pass order and freeze where it does.
            if (blocks || (!a.sum_overflowed && !b.sum_overflowed)) {
                EXPECT_EQ(a.sum_overflowed, b.sum_overflowed) << what;
                EXPECT_EQ(a.sum, b.sum) << what;
            }
        });
}

TEST(MemberStates, TextLengthsOfAnySplitEqualOnePass) {
    expect_split_laws<TextLengths>(
        [](TextLengths& s, const ColumnBlock& b) { s.update(b); },
        [](TextLengths& a, const TextLengths& b) { a.merge(b); },
        [](const TextLengths& a, const TextLengths& b, const std::string& what, bool) {
            EXPECT_EQ(a.count, b.count) << what;
            EXPECT_EQ(a.min, b.min) << what;
            EXPECT_EQ(a.max, b.max) << what;
            // Equality without a tolerance: a split must not change even the last bit of this
            // mean, unlike that of the moments.
            EXPECT_EQ(a.finalize().mean, b.finalize().mean) << what;
        });
}

TEST(MemberStates, DistinctValuesOfAnySplitEqualOnePass) {
    // The integer sequences stay pure; the double one is never pure.
    expect_split_laws<DistinctValues>(
        [](DistinctValues& s, const ColumnBlock& b) {
            const bool pure = b.form != ValueForm::kDouble;
            // The state leaves pure mode before it takes its first double block. Purity is read
            // from the block's form here, so the big unsigned integers go in as pure.
            if (!pure) s.leave_pure_int64();
            s.update(b, pure);
        },
        [](DistinctValues& a, const DistinctValues& b) { a.merge(b, true, true); },
        [](const DistinctValues& a, const DistinctValues& b, const std::string& what, bool) {
            // Comparing registers is stricter than comparing estimates, which different registers
            // could share.
            EXPECT_EQ(a.sketch.registers, b.sketch.registers) << what;
            // Each state is finalized under three types, whatever it was fed, so the figures must
            // also agree for a type that does not match the data.
            for (const int32_t type : {kTypeInt, kTypeFloat, kTypeStr}) {
                const DistinctFigures fa = a.finalize(type, a.double_set.empty());
                const DistinctFigures fb = b.finalize(type, b.double_set.empty());
                EXPECT_EQ(fa.listing.available, fb.listing.available) << what;
                EXPECT_EQ(fa.listing.values, fb.listing.values) << what;
                EXPECT_EQ(fa.estimate, fb.estimate) << what;
            }
        });
}

TEST(MemberStates, SampleOfAnyBlockCutEqualsOnePassAndMergesKeepTheSize) {
    expect_split_laws<Sample>(
        [](Sample& s, const ColumnBlock& b) { s.update(b); },
        [](Sample& a, const Sample& b) { a.merge(b, a.seen, b.seen); },
        [](const Sample& a, const Sample& b, const std::string& what, bool blocks) {
            EXPECT_EQ(a.seen, b.seen) << what;
            // Blocks continue one generator in the same cell order, so the values and the
            // generator's state match exactly. A merge draws in its own way, so there the
            // comparison stops at `seen` and the size.
            if (blocks) {
                EXPECT_EQ(a.values, b.values) << what;
                EXPECT_EQ(a.rng, b.rng) << what;
            } else {
                EXPECT_EQ(a.values.size(), b.values.size()) << what;
            }
        });
}

}  // namespace
}  // namespace quarn

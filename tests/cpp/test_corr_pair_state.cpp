// PairState: block sums merged per block against the row-by-row Welford
// records, for any split of the rows into blocks and states; the cross-sum
// kernels against each other.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "correlation/cross_sums.hpp"
#include "correlation/pair_state.hpp"

namespace quarn {
namespace {

// NaN serves as junk in absent rows, as a prefill for kernel outputs, and as the mark of a
// coefficient with no closed form.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A column of a test table: values and presence flags (empty: every row present).
struct Column {
    std::vector<double> values;
    std::vector<uint8_t> present;
    // A present NaN or infinity counts as missing too. The empty check comes first because
    // present[r] would otherwise read past an empty vector.
    bool holds(size_t r) const { return (present.empty() || present[r] != 0) && std::isfinite(values[r]); }
};

// The row count is kept apart from the columns so that a table without columns still has one.
// Every column must hold exactly this many values, and as many flags if it has flags.
struct Table {
    size_t rows = 0;
    std::vector<Column> columns;
};

// The oracle: PairAccumulator::update row by row over the rows where both hold a finite number.
std::vector<PairAccumulator> row_by_row(const Table& t) {
    std::vector<PairAccumulator> pairs = make_pair_list(static_cast<uint32_t>(t.columns.size()));
    for (size_t a = 0; a < t.columns.size(); ++a) {
        for (size_t b = a + 1; b < t.columns.size(); ++b) {
            // Since a < b here, the values of column a always go to the record's a side, matching
            // the numbering of make_pair_list.
            PairAccumulator& p = pairs[pair_index(a, b, t.columns.size())];
            for (size_t r = 0; r < t.rows; ++r) {
                if (t.columns[a].holds(r) && t.columns[b].holds(r)) p.update(t.columns[a].values[r], t.columns[b].values[r]);
            }
        }
    }
    return pairs;
}

// Rows [first, last) of every column as one update.
void feed(PairState& state, const Table& t, size_t first, size_t last) {
    std::vector<PairBlockColumn> block;
    for (size_t c = 0; c < t.columns.size(); ++c) {
        const Column& col = t.columns[c];
        // The block points into the table's vectors and copies nothing, so the table must outlive
        // the update. Columns are pushed in ascending order, which update demands. A column
        // without flags passes a null pointer, meaning every row is present, instead of an offset
        // into an empty vector.
        block.push_back(PairBlockColumn{static_cast<uint32_t>(c), col.values.data() + first,
                                        col.present.empty() ? nullptr : col.present.data() + first});
    }
    state.update(block.data(), block.size(), last - first);
}

// One state fed block by block, cutting at `cuts` (ascending, inside the rows).
std::vector<PairAccumulator> blockwise(const Table& t, const std::vector<size_t>& cuts) {
    PairState state(static_cast<uint32_t>(t.columns.size()));
    size_t first = 0;
    for (size_t cut : cuts) {
        feed(state, t, first, cut);
        first = cut;
    }
    // The rows after the last cut form the final block; without cuts this call feeds the whole
    // table at once.
    feed(state, t, first, t.rows);
    return state.finalize();
}

// One state per part, merged in order.
std::vector<PairAccumulator> merged_parts(const Table& t, const std::vector<size_t>& cuts) {
    std::vector<size_t> bounds{0};
    // Cuts 3 and 7 in 10 rows give the bounds 0, 3, 7, 10 and so the parts [0, 3), [3, 7) and [7,
    // 10).
    bounds.insert(bounds.end(), cuts.begin(), cuts.end());
    bounds.push_back(t.rows);
    PairState total(static_cast<uint32_t>(t.columns.size()));
    for (size_t k = 0; k + 1 < bounds.size(); ++k) {
        // Every part has the full column count, even if some columns hold nothing in its rows,
        // because a state of another width would not be merged.
        PairState part(static_cast<uint32_t>(t.columns.size()));
        feed(part, t, bounds[k], bounds[k + 1]);
        total.merge(part);
    }
    return total.finalize();
}

// Every field within `rel` of the oracle's scale; exact zeros stay exact.
void expect_close(const std::vector<PairAccumulator>& got, const std::vector<PairAccumulator>& want, double rel,
                  const std::string& what) {
    // A failed assertion leaves only this helper, but that is enough to keep the loop below from
    // indexing past the shorter list.
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t z = 0; z < want.size(); ++z) {
        const PairAccumulator& g = got[z];
        const PairAccumulator& w = want[z];
        const std::string where = what + " pair (" + std::to_string(w.col_a) + "," + std::to_string(w.col_b) + ")";
        EXPECT_EQ(g.col_a, w.col_a) << where;
        EXPECT_EQ(g.col_b, w.col_b) << where;
        ASSERT_EQ(g.count, w.count) << where;
        // An empty pair has no mean to compare, and the scales below would divide by its zero
        // count.
        if (w.count == 0) continue;
        const double n = static_cast<double>(w.count);
        // The standard deviation is part of the scale so that a mean near zero keeps a usable
        // tolerance: with mean 0, deviation 3 and rel 1e-12 the allowance is 3e-12, where the mean
        // alone would allow nothing.
        EXPECT_NEAR(g.mean_a, w.mean_a, rel * (std::fabs(w.mean_a) + std::sqrt(w.m2_a / n))) << where;
        EXPECT_NEAR(g.mean_b, w.mean_b, rel * (std::fabs(w.mean_b) + std::sqrt(w.m2_b / n))) << where;
        if (w.m2_a == 0.0) {
            EXPECT_EQ(g.m2_a, 0.0) << where;
        }
        if (w.m2_b == 0.0) {
            EXPECT_EQ(g.m2_b, 0.0) << where;
        }
        EXPECT_NEAR(g.m2_a, w.m2_a, rel * w.m2_a) << where;
        EXPECT_NEAR(g.m2_b, w.m2_b, rel * w.m2_b) << where;
        if (w.co_moment == 0.0 && (w.m2_a == 0.0 || w.m2_b == 0.0)) {
            EXPECT_EQ(g.co_moment, 0.0) << where;
        }
        // The root of m2_a * m2_b is the largest size the co-moment can have. Measuring against
        // the co-moment itself would be far too strict for nearly uncorrelated columns, where
        // large terms cancel.
        EXPECT_NEAR(g.co_moment, w.co_moment, rel * std::sqrt(w.m2_a * w.m2_b)) << where;
        const double r = correlation_coefficient(w);
        EXPECT_NEAR(correlation_coefficient(g), r, rel * std::max(1.0, std::fabs(r))) << where;
    }
}

// --- the tables ----------------------------------------------------------

using Rng = std::mt19937_64;

// Correlated normal columns around `offset` with spread `spread`, each row
// present with probability `keep`; absent rows hold `junk`.
Table correlated(size_t rows, size_t columns, double offset, double spread, double keep, double junk, uint64_t seed) {
    Rng rng(seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::bernoulli_distribution kept(keep);
    Table t{rows, std::vector<Column>(columns)};
    std::vector<double> factor(rows);
    for (double& f : factor) f = normal(rng);
    for (size_t c = 0; c < columns; ++c) {
        // The share of the common factor runs 0, -0.2, 0.4, -0.6, 0.8 over the first five columns,
        // so pairs correlate with both signs and different strengths, while column 0 is
        // independent of the others.
        const double loading = static_cast<double>(c % 5) / 5.0 * (c % 2 ? -1.0 : 1.0);
        for (size_t r = 0; r < rows; ++r) {
            // With keep at 1 no presence is drawn and no flags are stored, so the table takes the
            // path without flags. The normal value below is drawn even for an absent row.
            const bool here = keep >= 1.0 || kept(rng);
            const double x = offset + spread * (loading * factor[r] + normal(rng));
            t.columns[c].values.push_back(here ? x : junk);
            if (keep < 1.0) t.columns[c].present.push_back(here ? 1 : 0);
        }
    }
    return t;
}

// A column from a function of the row, present everywhere.
Column column_of(size_t rows, const std::function<double(size_t)>& value) {
    Column c;
    for (size_t r = 0; r < rows; ++r) c.values.push_back(value(r));
    return c;
}

// Rows where `absent(r)` lose their value (and hold junk).
Column with_gaps(Column c, const std::function<bool(size_t)>& absent, double junk = kNaN) {
    // All earlier flags are replaced, so gaps do not add up over two calls. The column is taken by
    // value, and the caller has to store the result.
    c.present.assign(c.values.size(), 1);
    for (size_t r = 0; r < c.values.size(); ++r) {
        if (absent(r)) {
            c.present[r] = 0;
            c.values[r] = junk;
        }
    }
    return c;
}

// The table is built by a function, so each one exists only while its own case runs.
struct TableCase {
    const char* name;
    std::function<Table()> make;
};

// Tame tables: the block results must equal the row-by-row ones within 1e-12.
const std::vector<TableCase>& tame_tables() {
    static const std::vector<TableCase> cases = {
        {"dense, no missing", [] { return correlated(5000, 7, 10.0, 3.0, 1.0, 0.0, 1); }},
        {"about 1% missing, NaN junk", [] { return correlated(9000, 9, -4.0, 2.0, 0.99, kNaN, 2); }},
        {"about 30% missing, infinite junk", [] { return correlated(7000, 6, 100.0, 10.0, 0.7, kInf, 3); }},
        {"mostly missing (the rows present are listed)", [] { return correlated(6000, 5, 1.0, 1.0, 0.1, kNaN, 4); }},
        {"fifty columns", [] { return correlated(4500, 50, 5.0, 1.0, 0.99, -1e300, 5); }},
        {"missing on both sides of a pair, interleaved", [] {
             // The gaps overlap in different ways: row 0 is missing from the first two columns,
             // row 1 only from the second, and row 2 only from the third. No two columns share the
             // same set of rows.
             const size_t n = 5000;
             Table t{n, {}};
             t.columns.push_back(with_gaps(column_of(n, [](size_t r) { return std::sin(0.1 * r) * 7.0; }),
                                           [](size_t r) { return r % 3 == 0; }));
             t.columns.push_back(with_gaps(column_of(n, [](size_t r) { return std::cos(0.07 * r) + 0.01 * r; }),
                                           [](size_t r) { return r % 5 == 1 || r % 3 == 0; }));
             // The product with 7919 visits each remainder below 1000 once in every 1000 rows, so
             // the values are tenths from 0 to 99.9 in scattered order; row 1 gives 91.9.
             t.columns.push_back(with_gaps(column_of(n, [](size_t r) { return (r * 7919 % 1000) / 10.0; }),
                                           [](size_t r) { return r % 7 == 2; }));
             return t;
         }},
        {"a column absent from whole blocks", [] {
             // Column 1 is absent from the whole first block and the first 100 rows of the second,
             // so its pairs start in the middle of a block. Column 2 is never present, so its
             // pairs must end with count 0.
             const size_t n = 3 * PAIR_BLOCK_ROWS;
             Table t = correlated(n, 4, 0.0, 1.0, 1.0, 0.0, 6);
             t.columns[1] = with_gaps(t.columns[1], [](size_t r) { return r < PAIR_BLOCK_ROWS + 100; });
             t.columns[2] = with_gaps(t.columns[2], [](size_t) { return true; });
             return t;
         }},
        {"non-finite numbers where present are left out", [] {
             Table t = correlated(3000, 3, 2.0, 1.0, 1.0, 0.0, 7);
             // Columns 0 and 1 hold their bad numbers without any flags, column 2 holds one under
             // a set flag and has a real gap besides. Pair (0, 1) keeps 2998 of the 3000 rows,
             // pair (0, 2) keeps 2997.
             t.columns[0].values[10] = kNaN;
             t.columns[1].values[11] = kInf;
             t.columns[2].values[12] = -kInf;
             t.columns[2].present.assign(t.rows, 1);
             t.columns[2].present[13] = 0;
             return t;
         }},
        {"an outlier where the other column is missing", [] {
             // The eight outliers must not enter the pair's sums even for a moment: their squares
             // are 1e16, where neighbouring doubles are 2 apart, so adding and then subtracting
             // them would wipe out the small terms of the sine.
             const size_t n = 4000;
             Table t{n, {}};
             t.columns.push_back(column_of(n, [](size_t r) { return r % 500 == 7 ? 1e8 : std::sin(0.3 * r); }));
             t.columns.push_back(with_gaps(column_of(n, [](size_t r) { return std::sin(0.3 * r) + 0.1 * std::cos(r); }),
                                           [](size_t r) { return r % 500 == 7; }));
             return t;
         }},
        {"constant over the rows the other column holds", [] {
             // The first column varies as a whole but is exactly 200 wherever the second is
             // present, so its m2 in that pair must be exactly zero, while against the third
             // column it varies.
             const size_t n = 4000;
             Table t{n, {}};
             // An answer code: 200 where a latency was measured, other codes elsewhere.
             t.columns.push_back(column_of(n, [](size_t r) { return r % 9 == 4 ? 500.0 + r % 4 : 200.0; }));
             t.columns.push_back(with_gaps(column_of(n, [](size_t r) { return 0.3 + 0.001 * ((r * 37) % 101); }),
                                           [](size_t r) { return r % 9 == 4; }));
             t.columns.push_back(column_of(n, [](size_t r) { return r * 0.5; }));
             return t;
         }},
    };
    return cases;
}

// Cut sets: none, whole blocks, odd sizes, one-row blocks, random cuts.
std::vector<std::vector<size_t>> splits_of(size_t rows, uint64_t seed) {
    std::vector<std::vector<size_t>> splits{{}};
    std::vector<size_t> blocks;
    // Stopping before the end keeps the last cut inside the table, so no empty block follows when
    // the rows are a multiple of the block size.
    for (size_t c = PAIR_BLOCK_ROWS; c < rows; c += PAIR_BLOCK_ROWS) blocks.push_back(c);
    splits.push_back(blocks);
    std::vector<size_t> odd;
    // The cuts 1, 998, 1995 and so on make a single-row block followed by blocks of 997 rows, out
    // of step with the block size.
    for (size_t c = 1; c < rows; c += 997) odd.push_back(c);
    splits.push_back(odd);
    // Single rows are cut off at the start, in the middle and at the end. The list is ascending
    // only for tables of at least eight rows.
    splits.push_back({1, 2, 3, rows / 2, rows / 2 + 1, rows - 1});
    Rng rng(seed);
    std::vector<size_t> random;
    // Each cut lies from 1 to rows - 1, so the table needs at least two rows or the remainder
    // would divide by zero.
    for (int k = 0; k < 6; ++k) random.push_back(1 + rng() % (rows - 1));
    std::sort(random.begin(), random.end());
    // Equal cuts would make an empty block. Removing them this way needs the sorted order from the
    // line above.
    random.erase(std::unique(random.begin(), random.end()), random.end());
    splits.push_back(random);
    return splits;
}

// One state fed block by block, and one state per part merged in order.
struct Feeder {
    const char* name;
    std::vector<PairAccumulator> (*feed)(const Table&, const std::vector<size_t>&);
};

TEST(PairState, AnySplitIntoBlocksOrMergedStatesGivesTheRowByRowRecords) {
    const Feeder feeders[] = {{"blocks", blockwise}, {"merged states", merged_parts}};
    for (const TableCase& c : tame_tables()) {
        const Table t = c.make();
        const std::vector<PairAccumulator> oracle = row_by_row(t);
        for (const Feeder& f : feeders) {
            // The fixed seed gives both feeders the same cuts, so a failure in only one of them
            // points to update or to merge.
            for (const std::vector<size_t>& cuts : splits_of(t.rows, 17)) {
                expect_close(f.feed(t, cuts), oracle, 1e-12, std::string(c.name) + ", " + f.name);
            }
        }
    }
}

// The coefficient of columns a and b in two passes over extended precision:
// the oracle for data on which the row-by-row update itself loses digits.
double extended_coefficient(const Table& t, size_t a, size_t b) {
    // The sums run about the first values, so that large offsets cancel exactly.
    long double n = 0, first_a = 0, first_b = 0, sum_a = 0, sum_b = 0;
    // The first pass finds the means over the common rows; the second sums the deviations from
    // these final means, so no running mean is rounded along the way.
    for (size_t r = 0; r < t.rows; ++r) {
        if (!t.columns[a].holds(r) || !t.columns[b].holds(r)) continue;
        if (n == 0) {
            first_a = t.columns[a].values[r];
            first_b = t.columns[b].values[r];
        }
        n += 1;
        sum_a += t.columns[a].values[r] - first_a;
        sum_b += t.columns[b].values[r] - first_b;
    }
    // Without a common row this is 0/0 and the means are NaN, but the second pass then adds
    // nothing and the zero sums lead to the return of 0.
    const long double mean_a = first_a + sum_a / n, mean_b = first_b + sum_b / n;
    long double m2_a = 0, m2_b = 0, co = 0;
    for (size_t r = 0; r < t.rows; ++r) {
        if (!t.columns[a].holds(r) || !t.columns[b].holds(r)) continue;
        const long double da = t.columns[a].values[r] - mean_a, db = t.columns[b].values[r] - mean_b;
        m2_a += da * da;
        m2_b += db * db;
        co += da * db;
    }
    // A constant column arrives here with exactly zero: its differences from the first value are
    // all 0, so its mean is that value. The result 0 matches what correlation_coefficient gives
    // for it.
    if (m2_a <= 0 || m2_b <= 0) return 0.0;
    return static_cast<double>(co / std::sqrt(m2_a * m2_b));
}

// Adversarial tables: the coefficient within 1e-12 of the extended-precision
// one, and the exact cases exactly. (On the large offsets the row-by-row
// update itself is off by up to 4e-5: its running mean keeps only the
// digits of 1e9 that a double holds.)
struct CoefficientCase {
    const char* name;
    std::function<Table()> make;
    double r;  // the exact coefficient of columns 0 and 1; NaN: not known in closed form
};

TEST(PairState, AdversarialCoefficientsMatchTheRowByRowOnes) {
    // The extra 123 rows leave a short last block after three full ones. The lambdas without a
    // capture read n, which works only while it is a constant expression.
    const size_t n = 3 * PAIR_BLOCK_ROWS + 123;
    const std::vector<CoefficientCase> cases = {
        {"large offset, tiny spread", [] { return correlated(n, 4, 1e9, 1e-3, 0.98, kNaN, 8); }, kNaN},
        {"large offset, tiny spread, opposite signs", [] {
             Table t = correlated(n, 2, 1e9, 1e-3, 1.0, 0.0, 9);
             // The second column now lies around -1e9, so the products of the raw values are large
             // and negative.
             for (double& v : t.columns[1].values) v = -v;
             return t;
         }, kNaN},
        {"y = 2x + 1 far from zero", [] {
             // Quarter steps around 1e8, and 2x + 1 of them, are exact in a double, so the inputs
             // lie on a perfect line and any departure from 1 comes from the sums.
             Table t{n, {column_of(n, [](size_t r) { return 1e8 + 0.25 * static_cast<double>(r % 1000); })}};
             // The new column is complete before push_back can move the vector, so the reference
             // into t.columns[0] still holds while it is read.
             t.columns.push_back(column_of(n, [&](size_t r) { return 2.0 * t.columns[0].values[r] + 1.0; }));
             return t;
         }, 1.0},
        {"y = -3x, with gaps", [] {
             Table t{n, {column_of(n, [](size_t r) { return std::sin(static_cast<double>(r)); })}};
             t.columns.push_back(column_of(n, [&](size_t r) { return -3.0 * t.columns[0].values[r]; }));
             t.columns[1] = with_gaps(t.columns[1], [](size_t r) { return r % 11 == 0; });
             return t;
         }, -1.0},
        {"a constant column", [] {
             Table t = correlated(n, 2, 0.0, 1.0, 0.95, kNaN, 10);
             // The absent rows are overwritten as well, but their flags stay clear, so they remain
             // missing.
             for (size_t r = 0; r < n; ++r) t.columns[0].values[r] = 0.1;
             return t;
         }, 0.0},
        {"two constant columns", [] {
             return Table{n, {column_of(n, [](size_t) { return 0.7; }), column_of(n, [](size_t) { return -3e9; })}};
         }, 0.0},
    };
    for (const CoefficientCase& c : cases) {
        const Table t = c.make();
        const std::vector<PairAccumulator> oracle = row_by_row(t);
        for (const std::vector<size_t>& cuts : splits_of(t.rows, 31)) {
            const std::vector<PairAccumulator> got = blockwise(t, cuts);
            ASSERT_EQ(got.size(), oracle.size()) << c.name;
            for (size_t z = 0; z < oracle.size(); ++z) {
                // The row-by-row records supply only the counts and the column numbers here; the
                // coefficient to match comes from the extended sums.
                const double want = extended_coefficient(t, oracle[z].col_a, oracle[z].col_b);
                EXPECT_EQ(got[z].count, oracle[z].count) << c.name;
                EXPECT_NEAR(correlation_coefficient(got[z]), want, 1e-12 * std::max(1.0, std::fabs(want)))
                    << c.name << ", pair " << z;
            }
            if (std::isnan(c.r)) continue;
            // Record 0 is the pair of columns 0 and 1, the one the closed form speaks of.
            const double r = correlation_coefficient(got[0]);
            if (c.r == 0.0) {
                // A constant column must give a true zero, since a rounding residue divided by a
                // tiny variance could pass for a correlation.
                EXPECT_EQ(r, 0.0) << c.name;
                EXPECT_EQ(got[0].co_moment, 0.0) << c.name;
            } else {
                EXPECT_NEAR(r, c.r, 1e-12) << c.name;
            }
        }
    }
}

// The record count is columns * (columns - 1) / 2, so five columns give 10 and fewer than two give
// none.
struct WidthCase {
    uint32_t columns;
    size_t records;
};

TEST(PairState, NoneOneAndTwoColumns) {
    for (const WidthCase& c : {WidthCase{0, 0}, WidthCase{1, 0}, WidthCase{2, 1}, WidthCase{5, 10}}) {
        const Table t = correlated(10, c.columns, 0.0, 1.0, 1.0, 0.0, 12);
        PairState state(c.columns);
        feed(state, t, 0, t.rows);
        const std::vector<PairAccumulator> records = state.finalize();
        ASSERT_EQ(records.size(), c.records) << c.columns << " columns";
        expect_close(records, row_by_row(t), 1e-12, std::to_string(c.columns) + " columns");
    }
}

// Columns are paired only within one update: column 2 comes in a call of its own and meets nobody,
// so only pair (1, 3) counts rows. The last call has no rows and must not change its count of 100.
TEST(PairState, BlocksOfFewerColumnsFeedOnlyTheirPairs) {
    const Table t = correlated(100, 4, 0.0, 1.0, 1.0, 0.0, 13);
    PairState state(4);
    const PairBlockColumn two[] = {{1, t.columns[1].values.data(), nullptr}, {3, t.columns[3].values.data(), nullptr}};
    state.update(two, 2, t.rows);
    const PairBlockColumn one[] = {{2, t.columns[2].values.data(), nullptr}};
    state.update(one, 1, t.rows);
    state.update(two, 2, 0);
    const std::vector<PairAccumulator> records = state.finalize();
    for (const PairAccumulator& p : records) {
        EXPECT_EQ(p.count, p.col_a == 1 && p.col_b == 3 ? 100 : 0) << p.col_a << "," << p.col_b;
    }
}

TEST(PairState, MergeOfEmptyAndOfOtherWidths) {
    const Table t = correlated(300, 3, 0.0, 1.0, 0.9, kNaN, 14);
    PairState full(3);
    feed(full, t, 0, t.rows);
    const std::vector<PairAccumulator> before = full.finalize();
    full.merge(PairState(3));  // an empty later part
    full.merge(PairState());   // a part that kept no pairs
    full.merge(PairState(4));  // another table: left out
    // A relative tolerance of 0 demands equal numbers in every field, so merging nothing may not
    // even shift the rounding.
    expect_close(full.finalize(), before, 0.0, "merged with empty states");
    PairState empty(3);
    empty.merge(full);
    expect_close(empty.finalize(), before, 0.0, "empty state merged with a full one");
}

// Column numbers must rise strictly and stay below the width, here 0 to 2.
TEST(PairState, RefusesColumnsOutOfOrderOrRange) {
    const double values[2] = {1.0, 2.0};
    PairState state(3);
    const PairBlockColumn unordered[] = {{2, values, nullptr}, {1, values, nullptr}};
    const PairBlockColumn repeated[] = {{1, values, nullptr}, {1, values, nullptr}};
    const PairBlockColumn beyond[] = {{0, values, nullptr}, {3, values, nullptr}};
    EXPECT_THROW(state.update(unordered, 2, 2), std::invalid_argument);
    EXPECT_THROW(state.update(repeated, 2, 2), std::invalid_argument);
    EXPECT_THROW(state.update(beyond, 2, 2), std::invalid_argument);
    // The refusal has to come before any sum is touched: the valid columns of a rejected block
    // must leave no rows behind.
    for (const PairAccumulator& p : state.finalize()) EXPECT_EQ(p.count, 0);
}

// --- the cross-sum kernels -------------------------------------------------

// The lane order of the contract, written out plainly.
double lane_ordered_sum(const double* a, const double* b, size_t rows) {
    // Row r goes to lane r % 4, so lane 0 of eight rows adds rows 0 and 4. Floating-point addition
    // depends on its grouping, so the kernels must also join the lanes in the order of the return
    // below.
    double lane[4] = {0.0, 0.0, 0.0, 0.0};
    for (size_t r = 0; r < rows; ++r) lane[r % 4] += a[r] * b[r];
    return (lane[0] + lane[1]) + (lane[2] + lane[3]);
}

// Comparing bytes tells 0.0 from -0.0, which == would call equal, and accepts equal NaN patterns,
// which == would refuse.
bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

TEST(PairState, ReindexedPairsAreThoseOfTheWiderTable) {
    // Three columns fed, then placed at positions 4, 0 and 2 of five: the
    // pairs equal those of the five-column table where columns 1 and 3 hold
    // nothing; (a, b) pairs whose order flips keep their own sides.
    std::mt19937_64 rng(5);
    std::normal_distribution<double> normal;
    Table narrow;
    narrow.rows = 300;
    narrow.columns.resize(3);
    for (Column& c : narrow.columns) {
        // While column 0 fills, its size is the current row, so it climbs by 3 per row; the later
        // columns see its final size of 300 and lie around 900.
        for (size_t r = 0; r < narrow.rows; ++r) c.values.push_back(normal(rng) + 3.0 * narrow.columns[0].values.size());
        c.present.assign(narrow.rows, 1);
        c.present[7] = 0;
    }
    // Pair (0, 1) moves to positions (4, 0) and is recorded as (0, 4), so its a and b fields trade
    // places; pair (1, 2) becomes (0, 2) and keeps its order.
    const std::vector<uint32_t> places{4, 0, 2};
    Table wide;
    wide.rows = narrow.rows;
    wide.columns.resize(5);
    for (size_t c = 0; c < 5; ++c) {
        // The unfilled columns have all flags clear, so of the ten wide pairs only the three among
        // positions 0, 2 and 4 count any rows, 299 each.
        wide.columns[c].values.assign(wide.rows, 0.0);
        wide.columns[c].present.assign(wide.rows, 0);
    }
    for (size_t c = 0; c < 3; ++c) wide.columns[places[c]] = narrow.columns[c];

    PairState state(3);
    feed(state, narrow, 0, narrow.rows);
    expect_close(state.widened(5, places).finalize(), row_by_row(wide), 1e-12, "widened");
    // Placing every column where it already is must give the same numbers exactly.
    expect_close(state.widened(3, {0, 1, 2}).finalize(), state.finalize(), 0.0, "in place");
    // A placement needs one position per column, each different and below the new width; position
    // 4 does not fit into a table of four.
    EXPECT_THROW((void)state.widened(4, places), std::invalid_argument) << "a position past the table";
    EXPECT_THROW((void)state.widened(5, {0, 1}), std::invalid_argument) << "a column without a position";
    EXPECT_THROW((void)state.widened(5, {1, 1, 2}), std::invalid_argument) << "two columns in one place";
}

TEST(CrossSums, KernelsGiveTheLaneOrderedSumsBitForBit) {
    Rng rng(15);
    std::uniform_real_distribution<double> value(-1e6, 1e6);
    for (size_t firsts : {1u, 2u}) {
        // The counts lie below, at and above four, so groups of four columns and the leftovers
        // both occur. The row counts are all multiples of four, which fills the lanes evenly.
        for (size_t count : {1u, 3u, 4u, 5u, 9u, 49u}) {
            for (size_t rows : {4u, 8u, 100u, 2048u}) {
                // The firsts and the others in one buffer, a column every `rows` doubles.
                std::vector<double> columns((firsts + count) * rows);
                // About one value in five becomes a zero, and a negative draw becomes -0.0, so
                // signed zeros pass through the sums too.
                for (double& v : columns) v = value(rng) * (rng() % 5 == 0 ? 0.0 : 1.0);
                const double* others = &columns[firsts * rows];
                std::vector<double> expected(firsts * count);
                for (size_t i = 0; i < firsts; ++i) {
                    for (size_t j = 0; j < count; ++j) {
                        // The results lie row by row, first column by first column: with two
                        // firsts and three others, the sum of first 1 and other 2 is at 1 * 3 + 2
                        // = 5.
                        expected[i * count + j] = lane_ordered_sum(&columns[i * rows], others + j * rows, rows);
                    }
                }
                const std::string what =
                    std::to_string(firsts) + " x " + std::to_string(count) + " columns, " + std::to_string(rows) + " rows";
                // The NaN prefill exposes a slot the kernel does not write, or one it adds to
                // instead of setting, as the expected sums are all finite.
                std::vector<double> baseline(firsts * count, kNaN);
                cross_sums_baseline(columns.data(), firsts, others, rows, count, rows, baseline.data());
                EXPECT_TRUE(same_bits(baseline, expected)) << what;
                // The AVX2 kernel may be called only where the processor can run it; elsewhere the
                // baseline check alone decides.
                if (!cross_sums_avx2_runs()) continue;
                std::vector<double> avx2(firsts * count, kNaN);
                cross_sums_avx2(columns.data(), firsts, others, rows, count, rows, avx2.data());
                EXPECT_TRUE(same_bits(avx2, expected)) << what;
            }
        }
    }
}

}  // namespace
}  // namespace quarn

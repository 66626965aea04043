/*
 * Random rows with gaps go both to PairColumns, a whole row at a time, and to a plain list of
 * PairAccumulator records, one pair at a time. After 400 rows the columns are exported into a
 * fresh pair list and compared with the reference field by field, without a tolerance. Both sides
 * must therefore see the same rows in the same order.
 */
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "correlation/pair_rows.hpp"

namespace quarn {
namespace {

// The column-wise row update must give exactly (bit for bit) what the
// record-wise update gives, with gaps in every position of a vector lane.
TEST(PairColumns, RowUpdatesEqualRecordUpdatesBitForBit) {
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> value(-1e6, 1e6);
    for (size_t n : {1u, 2u, 3u, 5u, 8u, 9u, 13u, 50u}) {
        PairColumns columns(n);
        std::vector<PairAccumulator> reference = make_pair_list(static_cast<uint32_t>(n));
        std::vector<double> values(n);
        std::vector<uint8_t> present(n);
        for (int row = 0; row < 400; ++row) {
            for (size_t i = 0; i < n; ++i) {
                present[i] = (rng() % 5) != 0;
                // With 1e300 in the gaps, a value that slips past its presence flag swamps the
                // means and cannot go unnoticed.
                values[i] = present[i] ? value(rng) : 1e300;  // absent lanes hold junk
            }
            columns.update_row(values.data(), present.data());
            for (size_t a = 0; a < n; ++a) {
                for (size_t b = a + 1; b < n; ++b) {
                    // A row counts for a pair only when both of its columns are present, so the
                    // counts differ from pair to pair.
                    if (present[a] && present[b]) reference[pair_index(a, b, n)].update(values[a], values[b]);
                }
            }
        }
        std::vector<PairAccumulator> exported = make_pair_list(static_cast<uint32_t>(n));
        columns.export_to(exported);
        ASSERT_EQ(exported.size(), reference.size());
        for (size_t z = 0; z < reference.size(); ++z) {
            EXPECT_EQ(exported[z].col_a, reference[z].col_a);
            EXPECT_EQ(exported[z].col_b, reference[z].col_b);
            EXPECT_EQ(exported[z].count, reference[z].count);
            EXPECT_EQ(exported[z].mean_a, reference[z].mean_a);
            EXPECT_EQ(exported[z].mean_b, reference[z].mean_b);
            EXPECT_EQ(exported[z].m2_a, reference[z].m2_a);
            EXPECT_EQ(exported[z].m2_b, reference[z].m2_b);
            EXPECT_EQ(exported[z].co_moment, reference[z].co_moment);
        }
    }
}

}  // namespace
}  // namespace quarn

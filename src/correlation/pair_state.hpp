// The pair statistics of a table: the co-moments of every two columns over
// the rows where both hold a number, gathered a block of rows at a time.
//
// Contract:
// - update takes one block: a column-major view of some of the table's
//   columns (ascending by index) over `rows` consecutive rows. A row feeds the
//   pair (a, b) when both columns hold a finite number in it: a row whose
//   `present` flag is 0, or whose value is NaN or infinite, is absent, and its
//   value is never used in any sum (it may be garbage).
// - The records are what PairAccumulator::update row by row would give, up to
//   rounding: per block of up to PAIR_BLOCK_ROWS rows each column is centred
//   on a shift of its own (its block mean), the pair sums are taken as small
//   products of the block's columns, and the block record is merged with
//   Chan, Golub and LeVeque's formulas. Where the sums would cancel (a pair
//   whose mean lies far from the column's block mean, for instance a column
//   constant over the rows the other one holds), that pair's block is run
//   through Welford's update instead, so constant columns stay exactly
//   constant. The running means are kept relative to the first shift that
//   fed the pair, so a mean far from zero (1e9 + small noise) costs the
//   spread no digits; the row-by-row update loses some there.
// - merge(later) folds in the state of the rows that follow; states for
//   different column counts are left as they are.
// - widened moves the pairs into a wider table of other column positions.
// - finalize gives the records in pair_index order; the state stays usable.
// - update allocates only when a block is wider than any before (its scratch
//   is kept); copies start with empty scratch. Not thread-safe: one state per
//   thread, merged afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "correlation/pair_accumulator.hpp"

namespace quarn {

// Rows summed before a block record is merged: enough that the merge (a few
// divisions per pair) is a small share, few enough that a block of 50
// centred columns stays in the second-level cache.
constexpr size_t PAIR_BLOCK_ROWS = 2048;

struct PairBlockColumn {
    uint32_t column;         // the column's index in the table (ascending in a call)
    const double* values;    // one per row of the block; anything where absent (may be NaN garbage)
    const uint8_t* present;  // 1 where the row holds a number; null pointer: every row does
};

class ByteReader;
class ByteWriter;

class PairState {
public:
    explicit PairState(uint32_t n_columns = 0);  // the table's column count (0: keeps nothing)

    // One block of `rows` rows of `count` columns. Throws std::invalid_argument
    // when the columns are not ascending or not below the column count.
    void update(const PairBlockColumn* columns, size_t count, size_t rows);

    // Folds in the state of the rows that follow this state's rows.
    void merge(const PairState& later) noexcept;

    // The records, pair_index order, n(n-1)/2 of them.
    [[nodiscard]] std::vector<PairAccumulator> finalize() const;

    [[nodiscard]] uint32_t column_count() const noexcept { return n_columns_; }

    // The same pairs in a table of n_columns columns, where column i of this
    // state sits at position[i] (distinct positions below n_columns); the
    // pairs of the other columns have no rows. Throws std::invalid_argument
    // for a position list that does not fit.
    [[nodiscard]] PairState widened(uint32_t n_columns, const std::vector<uint32_t>& position) const;

    // The serialized form (pair_state_codec.cpp).
    friend void write_pair_state(ByteWriter& out, const PairState& state);
    friend void read_pair_state(ByteReader& in, PairState& state, uint32_t columns, int64_t rows);

private:
    // The running co-moments of one pair, its means relative to an origin
    // per column (the shift of the first block that fed the pair).
    struct Moments {
        int64_t count = 0;       // rows that fed the pair (n)
        double origin_a = 0.0;   // the origin of a's values
        double origin_b = 0.0;
        double mean_a = 0.0;     // mean of (x - origin_a)
        double mean_b = 0.0;     // mean of (y - origin_b)
        double m2_a = 0.0;       // sum of (x - mean)^2
        double m2_b = 0.0;
        double co_moment = 0.0;  // sum of (x - mean_x)(y - mean_y)

        // Folds in the moments of other rows (Chan, Golub and LeVeque).
        void merge(const Moments& later) noexcept;
    };

    // One column of the block being added, as centred in the scratch.
    struct CentredColumn {
        uint32_t column;        // index in the table
        const double* values;   // the caller's numbers, from the block's first row
        double shift;           // subtracted from every number before the sums
        int64_t count;          // rows holding a finite number
        double total;           // sum of (x - shift) over those rows
        double total_squares;   // sum of (x - shift)^2 over those rows
        size_t list_begin;      // its row list in Scratch::rows
        size_t list_length;
        bool list_of_absent;    // the list names the rows without a number (else those with one)
    };

    // Buffers of the block being added, reused from block to block.
    struct Scratch {
        std::vector<double> centred;   // column slot s at s * stride: x - shift, 0 where absent
        std::vector<uint8_t> held;     // 1 where the row holds a finite number
        std::vector<uint16_t> rows;    // each column's shorter row list
        std::vector<CentredColumn> columns;
        std::vector<double> products;  // two columns' cross sums with the later ones

        Scratch() = default;
        // A copy is a new state's scratch: empty.
        Scratch(const Scratch&) noexcept {}
        Scratch& operator=(const Scratch&) noexcept { return *this; }
    };

    void update_block(const PairBlockColumn* columns, size_t count, size_t first_row, size_t rows);
    bool centre_column(const PairBlockColumn& column, size_t first_row, size_t rows, size_t stride);
    void add_pair(size_t a, size_t b, double cross, size_t rows, size_t stride);

    uint32_t n_columns_;
    std::vector<Moments> pairs_;  // pair_index order
    Scratch scratch_;
};

}  // namespace quarn

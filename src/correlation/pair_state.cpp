#include "correlation/pair_state.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

#include "correlation/cross_sums.hpp"

namespace quarn {

namespace {

static_assert(PAIR_BLOCK_ROWS % 4 == 0 && PAIR_BLOCK_ROWS <= std::numeric_limits<uint16_t>::max() + size_t{1},
              "row lists hold 16-bit row numbers; blocks are padded to whole lanes");

// A block record is taken from the sums only while m2 keeps at least this
// share of the sum of squares about the shift: past it more than 10 bits
// have cancelled, and Welford's update runs over the pair's rows instead.
constexpr double kKeptShare = 1.0 / 1024.0;

// One column's sums over the rows another column holds a number in.
struct SideSums {
    int64_t count;   // rows where both hold a number
    double sum;      // sum of (x - shift) over them
    double squares;  // sum of (x - shift)^2 over them
    bool trusted;    // false when taken as a difference that may have cancelled
};

}  // namespace

PairState::PairState(uint32_t n_columns) : n_columns_(n_columns), pairs_(pair_count(n_columns)) {}

void PairState::update(const PairBlockColumn* columns, size_t count, size_t rows) {
    for (size_t i = 0; i < count; ++i) {
        if (columns[i].column >= n_columns_ || (i > 0 && columns[i].column <= columns[i - 1].column)) {
            throw std::invalid_argument("PairState::update: block columns must be ascending table column indexes");
        }
    }
    if (count < 2) return;  // no pair
    for (size_t first = 0; first < rows; first += PAIR_BLOCK_ROWS) {
        update_block(columns, count, first, std::min(PAIR_BLOCK_ROWS, rows - first));
    }
}

void PairState::merge(const PairState& later) noexcept {
    if (later.n_columns_ != n_columns_) return;
    for (size_t z = 0; z < pairs_.size(); ++z) pairs_[z].merge(later.pairs_[z]);
}

PairState PairState::widened(uint32_t n_columns, const std::vector<uint32_t>& position) const {
    if (position.size() != n_columns_) throw std::invalid_argument("PairState::widened: one position per column");
    std::vector<uint8_t> taken(n_columns, 0);
    for (const uint32_t p : position) {
        if (p >= n_columns || taken[p] != 0) throw std::invalid_argument("PairState::widened: positions must be distinct columns");
        taken[p] = 1;
    }
    PairState wide(n_columns);
    for (uint32_t i = 0; i + 1 < n_columns_; ++i) {
        for (uint32_t j = i + 1; j < n_columns_; ++j) {
            Moments m = pairs_[pair_index(i, j, n_columns_)];
            // The pair keeps its order (a < b): a pair whose columns swap sides swaps its moments.
            if (position[i] > position[j]) {
                std::swap(m.origin_a, m.origin_b);
                std::swap(m.mean_a, m.mean_b);
                std::swap(m.m2_a, m.m2_b);
            }
            wide.pairs_[pair_index(position[i], position[j], n_columns)] = m;
        }
    }
    return wide;
}

std::vector<PairAccumulator> PairState::finalize() const {
    std::vector<PairAccumulator> records = make_pair_list(n_columns_);
    for (size_t z = 0; z < records.size(); ++z) {
        const Moments& m = pairs_[z];
        PairAccumulator& p = records[z];
        p.count = m.count;
        p.mean_a = m.origin_a + m.mean_a;
        p.mean_b = m.origin_b + m.mean_b;
        p.m2_a = m.m2_a;
        p.m2_b = m.m2_b;
        p.co_moment = m.co_moment;
    }
    return records;
}

// Chan, Golub and LeVeque's pairwise combination of two partial records.
void PairState::Moments::merge(const Moments& later) noexcept {
    if (later.count == 0) return;
    if (count == 0) {
        *this = later;
        return;
    }
    const double na = static_cast<double>(count);
    const double nb = static_cast<double>(later.count);
    const double n = na + nb;
    const double f = na * nb / n;
    const double w = nb / n;
    // The later means about this record's origins: origins of one column lie
    // close together, so their difference is exact or nearly so.
    const double dx = ((later.origin_a - origin_a) + later.mean_a) - mean_a;
    const double dy = ((later.origin_b - origin_b) + later.mean_b) - mean_b;
    mean_a += w * dx;
    mean_b += w * dy;
    m2_a += later.m2_a + dx * dx * f;
    m2_b += later.m2_b + dy * dy * f;
    co_moment += later.co_moment + dx * dy * f;
    count += later.count;
}

// PERF NOTE: the work per row and pair is one product and one sum (the cross
// sums, in a dispatched kernel). Everything a column needs alone is done once
// per column and block, and the rows that one column misses are visited
// through its row list, which is short when values are rarely missing.
void PairState::update_block(const PairBlockColumn* columns, size_t count, size_t first_row, size_t rows) {
    const size_t stride = (rows + 3) & ~size_t{3};
    Scratch& s = scratch_;
    if (s.products.size() < 2 * count) {  // wider than any block before
        s.centred.resize(count * PAIR_BLOCK_ROWS);
        s.held.resize(count * PAIR_BLOCK_ROWS);
        s.rows.resize(count * (PAIR_BLOCK_ROWS / 2));
        s.columns.reserve(count);
        s.products.resize(2 * count);
    }
    size_t held_columns = 0;
    s.columns.clear();
    for (size_t i = 0; i < count; ++i) {
        if (centre_column(columns[i], first_row, rows, stride)) ++held_columns;
    }
    // Two columns at a time against every later one: their own pair, then the rest.
    const CrossSumsKernel cross_sums = cross_sums_kernel();
    const double* centred = s.centred.data();
    double* products = s.products.data();
    for (size_t a = 0; a + 1 < held_columns; a += 2) {
        cross_sums(centred + a * stride, 1, centred + (a + 1) * stride, stride, 1, stride, products);
        add_pair(a, a + 1, products[0], rows, stride);
        const size_t later = held_columns - a - 2;
        if (later == 0) continue;
        cross_sums(centred + a * stride, 2, centred + (a + 2) * stride, stride, later, stride, products);
        for (size_t j = 0; j < later; ++j) {
            add_pair(a, a + 2 + j, products[j], rows, stride);
            add_pair(a + 1, a + 2 + j, products[later + j], rows, stride);
        }
    }
}

// Centres one column into the next slot of the scratch; false (and no slot
// taken) when it holds no finite number in the block.
// PERF NOTE: one pass finds the rows that hold a number and sums them, one
// centres them; the sums run in four lanes (rows r % 4), so that four chains
// of additions overlap. Values are selected by the flag, never scaled by it.
bool PairState::centre_column(const PairBlockColumn& column, size_t first_row, size_t rows, size_t stride) {
    Scratch& s = scratch_;
    const size_t slot = s.columns.size();
    const double* values = column.values + first_row;
    const uint8_t* present = column.present == nullptr ? nullptr : column.present + first_row;
    // Row r holds a number: padding rows do not, and garbage at an absent row
    // is read here but never used.
    const auto holds = [&](size_t r) {
        return r < rows && (present == nullptr || present[r] != 0) &&
               std::fabs(values[r]) <= std::numeric_limits<double>::max();
    };
    size_t first = 0;
    while (first < rows && !holds(first)) ++first;
    if (first == rows) return false;

    uint8_t* held = s.held.data() + slot * stride;
    const double first_value = values[first];
    int64_t count = 0;
    bool varies = false;
    const auto add_value = [&](size_t r, double& lane) {
        const bool h = holds(r);
        held[r] = h;
        count += h;
        const double v = h ? values[r] : first_value;
        lane += h ? v : 0.0;
        varies |= v != first_value;
    };
    double l0 = 0.0, l1 = 0.0, l2 = 0.0, l3 = 0.0;
    for (size_t r = 0; r < stride; r += 4) {
        add_value(r, l0);
        add_value(r + 1, l1);
        add_value(r + 2, l2);
        add_value(r + 3, l3);
    }
    // A constant column is centred exactly on its value, so its deviations are
    // exactly 0; a sum that overflowed falls back on the first value.
    double shift = first_value;
    const double mean = ((l0 + l1) + (l2 + l3)) / static_cast<double>(count);
    if (varies && std::fabs(mean) <= std::numeric_limits<double>::max()) shift = mean;

    double* centred = s.centred.data() + slot * stride;
    const auto centre = [&](size_t r, double& total, double& square_total) {
        const double v = held[r] ? values[r] : shift;
        const double d = v - shift;  // exactly 0 where absent
        centred[r] = d;
        total += d;
        square_total += d * d;
    };
    double t0 = 0.0, t1 = 0.0, t2 = 0.0, t3 = 0.0;
    double q0 = 0.0, q1 = 0.0, q2 = 0.0, q3 = 0.0;
    for (size_t r = 0; r < stride; r += 4) {
        centre(r, t0, q0);
        centre(r + 1, t1, q1);
        centre(r + 2, t2, q2);
        centre(r + 3, t3, q3);
    }

    // The shorter of the two row lists: the rows without a number when they
    // are at most half (none at all, mostly), else the rows with one. Eight
    // flags at a time are passed over while none of them is listed.
    const bool list_of_absent = static_cast<size_t>(count) >= rows - rows / 2;
    const size_t list_begin = slot * (PAIR_BLOCK_ROWS / 2);
    size_t length = 0;
    if (static_cast<size_t>(count) != rows) {
        uint16_t* list = s.rows.data() + list_begin;
        const uint8_t unlisted = list_of_absent ? 1 : 0;
        const uint64_t unlisted_word = unlisted * uint64_t{0x0101010101010101};
        for (size_t r = 0; r < rows; r += 8) {
            uint64_t word = 0;
            if (r + 8 <= rows) std::memcpy(&word, held + r, sizeof word);
            if (r + 8 <= rows && word == unlisted_word) continue;
            for (size_t k = r; k < r + 8 && k < rows; ++k) {
                if (held[k] != unlisted) list[length++] = static_cast<uint16_t>(k);
            }
        }
    }
    s.columns.push_back(CentredColumn{column.column, values, shift, count, (t0 + t1) + (t2 + t3),
                                      (q0 + q1) + (q2 + q3), list_begin, length, list_of_absent});
    return true;
}

namespace {

// The sums of column `of` (its scratch arrays) over the rows `over` holds a number in.
SideSums side_sums(const double* centred, const uint8_t* held, int64_t count, double total, double total_squares,
                   const uint16_t* list, size_t length, bool list_of_absent) noexcept {
    int64_t n = 0;
    double sum = 0.0;
    double sum_squares = 0.0;
    for (size_t i = 0; i < length; ++i) {
        const uint16_t r = list[i];
        n += held[r];
        sum += centred[r];
        sum_squares += centred[r] * centred[r];
    }
    if (!list_of_absent) return SideSums{n, sum, sum_squares, true};
    // The column's totals less the rows the other column misses; trusted
    // while what is taken away is at most what is kept (at most a bit lost).
    const double kept = total_squares - sum_squares;
    return SideSums{count - n, total - sum, kept, sum_squares <= kept};
}

}  // namespace

void PairState::add_pair(size_t a, size_t b, double cross, size_t rows, size_t stride) {
    const Scratch& s = scratch_;
    const CentredColumn& ca = s.columns[a];
    const CentredColumn& cb = s.columns[b];
    const uint8_t* held_a = s.held.data() + a * stride;
    const uint8_t* held_b = s.held.data() + b * stride;
    const SideSums sa = side_sums(s.centred.data() + a * stride, held_a, ca.count, ca.total, ca.total_squares,
                                  s.rows.data() + cb.list_begin, cb.list_length, cb.list_of_absent);
    if (sa.count == 0) return;
    const SideSums sb = side_sums(s.centred.data() + b * stride, held_b, cb.count, cb.total, cb.total_squares,
                                  s.rows.data() + ca.list_begin, ca.list_length, ca.list_of_absent);

    Moments& pair = pairs_[pair_index(ca.column, cb.column, n_columns_)];
    if (sa.trusted && sb.trusted) {
        // The block's co-moments about the pair's own means, from sums about the shifts.
        const double n = static_cast<double>(sa.count);
        const double da = sa.sum / n;
        const double db = sb.sum / n;
        const Moments block{sa.count, ca.shift, cb.shift, da, db, sa.squares - sa.sum * da,
                            sb.squares - sb.sum * db, cross - sa.sum * db};
        // Written to be false for NaN too.
        if (block.m2_a >= sa.squares * kKeptShare && block.m2_b >= sb.squares * kKeptShare) {
            pair.merge(block);
            return;
        }
    }
    PairAccumulator rows_one_by_one;
    for (size_t r = 0; r < rows; ++r) {
        if (held_a[r] && held_b[r]) rows_one_by_one.update(ca.values[r], cb.values[r]);
    }
    pair.merge(Moments{rows_one_by_one.count, rows_one_by_one.mean_a, rows_one_by_one.mean_b, 0.0, 0.0,
                       rows_one_by_one.m2_a, rows_one_by_one.m2_b, rows_one_by_one.co_moment});
}

}  // namespace quarn

/*
 * Packs a PairState into bytes and rebuilds it, storing only the pairs that rows fed. Both
 * functions walk the pairs in pair_index order with a running `next`, so the field order and the
 * order of the seven doubles must stay the same in both.
 */
#include "correlation/pair_state_codec.hpp"

#include <string>
#include <utility>

namespace quarn {

namespace {

// A pair written: its index gap and count (a byte each at least) and seven doubles.
constexpr size_t kMinPairBytes = 2 + 7 * 8;

}  // namespace

void write_pair_state(ByteWriter& out, const PairState& state) {
    out.varint(state.n_columns_);
    size_t fed = 0;
    for (const PairState::Moments& m : state.pairs_) fed += m.count > 0 ? 1 : 0;
    out.varint(fed);
    size_t next = 0;  // the first index the next pair may have
    for (size_t z = 0; z < state.pairs_.size(); ++z) {
        const PairState::Moments& m = state.pairs_[z];
        if (m.count == 0) continue;  // a pair without rows is all zeros
        // Gaps are counted from the index after the last written pair: fed pairs 0, 3 and 4 are
        // written as gaps 0, 2 and 0.
        out.varint(z - next);
        out.varint(static_cast<uint64_t>(m.count));
        for (const double x : {m.origin_a, m.origin_b, m.mean_a, m.mean_b, m.m2_a, m.m2_b, m.co_moment}) out.f64(x);
        next = z + 1;
    }
}

void read_pair_state(ByteReader& in, PairState& state, uint32_t columns, int64_t rows) {
    const uint64_t n = in.varint();
    if (n != columns) {
        in.fail("pairs: for " + std::to_string(n) + " columns, the table has " + std::to_string(columns));
    }
    PairState read(static_cast<uint32_t>(n));
    const size_t pairs = read.pairs_.size();
    const size_t fed = in.read_count(pairs, kMinPairBytes, "pairs fed");
    size_t next = 0;
    for (size_t i = 0; i < fed; ++i) {
        const uint64_t gap = in.varint();
        // `next` never exceeds `pairs`, so the subtraction cannot wrap; after the last pair it
        // gives 0, which refuses every gap.
        if (gap >= pairs - next) in.fail("pairs: an index beyond the last pair");
        const size_t z = next + static_cast<size_t>(gap);
        PairState::Moments& m = read.pairs_[z];
        m.count = in.count64("pairs: count");
        if (m.count == 0 || m.count > rows) in.fail("pairs: a pair of no rows or of more rows than the table");
        for (double* x : {&m.origin_a, &m.origin_b, &m.mean_a, &m.mean_b, &m.m2_a, &m.m2_b, &m.co_moment}) *x = in.f64();
        next = z + 1;
    }
    // Replaced only once the whole read has succeeded, so a throw above leaves the caller's state
    // as it was.
    state = std::move(read);
}

}  // namespace quarn

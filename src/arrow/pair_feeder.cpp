/*
 * Runs over the rows of each two columns, reading both straight from their Arrow buffers.
 * feed_pairs picks the value type of the first column and feed_pair_with that of the second;
 * feed_pair then loops with both types fixed and passes on the rows where neither element is null.
 */
#include "arrow/pair_feeder.hpp"

#include "arrow/arrow_buffers.hpp"

namespace quarn {

namespace {

// PERF NOTE: one loop per (format of a, format of b) combination, so the
// value loads are plain typed loads chosen once per pair and batch.
template <typename A, typename B>
void feed_pair(const PairColumn& a, const PairColumn& b, int64_t n, PairAccumulator& pair) noexcept {
    for (int64_t r = 0; r < n; ++r) {
        // The columns may start at different elements: with offsets 3 and 0, row 5 is element 8 of
        // a and element 5 of b, in bitmap and values alike.
        const int64_t ka = a.offset + r;
        const int64_t kb = b.offset + r;
        if (a.validity != nullptr && !bit_is_set(a.validity, ka)) continue;
        if (b.validity != nullptr && !bit_is_set(b.validity, kb)) continue;
        // An int64 beyond 2^53 in magnitude may be rounded here, as a double holds 53 significant
        // bits.
        pair.update(static_cast<double>(load_element<A>(a.values, ka)),
                    static_cast<double>(load_element<B>(b.values, kb)));
    }
}

template <typename A>
void feed_pair_with(const PairColumn& a, const PairColumn& b, int64_t n, PairAccumulator& pair) noexcept {
    switch (b.reader) {
        case ValueReader::kInt32: feed_pair<A, int32_t>(a, b, n, pair); break;
        case ValueReader::kInt64: feed_pair<A, int64_t>(a, b, n, pair); break;
        case ValueReader::kFloat32: feed_pair<A, float>(a, b, n, pair); break;
        case ValueReader::kFloat64: feed_pair<A, double>(a, b, n, pair); break;
        default: break;  // not a paired format
    }
}

}  // namespace

void feed_pairs(const std::vector<PairColumn>& columns, int64_t n, uint64_t column_count,
                std::vector<PairAccumulator>& pairs) noexcept {
    for (size_t i = 0; i < columns.size(); ++i) {
        const PairColumn& a = columns[i];
        // Starting at i + 1 takes each pair once and no column with itself; ascending input keeps
        // a.index below b.index for pair_index.
        for (size_t j = i + 1; j < columns.size(); ++j) {
            const PairColumn& b = columns[j];
            PairAccumulator& pair = pairs[pair_index(a.index, b.index, column_count)];
            switch (a.reader) {
                case ValueReader::kInt32: feed_pair_with<int32_t>(a, b, n, pair); break;
                case ValueReader::kInt64: feed_pair_with<int64_t>(a, b, n, pair); break;
                case ValueReader::kFloat32: feed_pair_with<float>(a, b, n, pair); break;
                case ValueReader::kFloat64: feed_pair_with<double>(a, b, n, pair); break;
                default: break;  // not a paired format
            }
        }
    }
}

}  // namespace quarn

/*
 * Folds the byte lengths of a column's values, block by block, into a running count, sum and pair
 * of extremes, from which the published figures are worked out on request.
 */
#include "stats/text_lengths.hpp"

#include <algorithm>
#include <cstddef>

namespace quarn {

namespace {

// Lengths of the block's value rows: length(r) for each, in one loop with the
// kind test hoisted when every row is a value.
template <typename Length>
void add_lengths(TextLengths& s, const ColumnBlock& block, Length length) noexcept {
    int64_t count = 0;
    double sum = 0.0;
    // Starting from the state's own extremes lets a block without value rows write them back
    // unchanged. On a fresh state, lengths 7 and 3 take lo from INT64_MAX to 7 to 3, and hi from 0
    // to 7.
    int64_t lo = s.min;
    int64_t hi = s.max;
    const auto take = [&](size_t r) {
        const int64_t len = length(r);
        ++count;
        sum += static_cast<double>(len);
        lo = len < lo ? len : lo;
        hi = len > hi ? len : hi;
    };
    if (block.kinds == nullptr) {
        for (size_t r = 0; r < block.rows; ++r) take(r);
    } else {
        for (size_t r = 0; r < block.rows; ++r) {
            if (static_cast<CellKind>(block.kinds[r]) == CellKind::kValue) take(r);
        }
    }
    s.count += count;
    s.sum += sum;
    s.min = lo;
    s.max = hi;
}

}  // namespace

void TextLengths::update(const ColumnBlock& block) noexcept {
    if (block.form == ValueForm::kText) {
        const std::string_view* texts = block.texts;
        add_lengths(*this, block, [texts](size_t r) { return static_cast<int64_t>(texts[r].size()); });
    } else if (block.form == ValueForm::kLength) {
        const int64_t* lengths = block.lengths;
        add_lengths(*this, block, [lengths](size_t r) { return lengths[r] > 0 ? lengths[r] : int64_t{0}; });
    }
}

// A fresh state on either side changes nothing, as its INT64_MAX and 0 give way to any length.
void TextLengths::merge(const TextLengths& later) noexcept {
    count += later.count;
    sum += later.sum;
    min = std::min(min, later.min);
    max = std::max(max, later.max);
}

LengthFigures TextLengths::finalize() const noexcept {
    LengthFigures f;
    // Returns zeroed figures, so that the INT64_MAX start value is not published as a minimum and
    // the division below has a positive count.
    if (count <= 0 || !seen()) return f;
    f.min = min;
    f.max = max;
    f.mean = sum / static_cast<double>(count);
    return f;
}

}  // namespace quarn

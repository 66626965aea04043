#include "stats/value_sketches.hpp"

#include <algorithm>

namespace quarn {

void ValueSketches::flush_texts() { text_stream_.fold(texts); }

void ValueSketches::flush_numbers() {
    number_stream_.fold(numbers);
    if (pending_numbers_.empty()) return;
    std::sort(pending_numbers_.begin(), pending_numbers_.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    size_t kept = 0;
    for (size_t i = 0; i < pending_numbers_.size(); ++i) {
        if (kept > 0 && pending_numbers_[kept - 1].first == pending_numbers_[i].first) {
            pending_numbers_[kept - 1].second += pending_numbers_[i].second;
        } else {
            pending_numbers_[kept++] = pending_numbers_[i];
        }
    }
    pending_numbers_.resize(kept);
    quantiles.add_weighted(pending_numbers_);
    pending_numbers_.clear();
}

void ValueSketches::merge(const ValueSketches& later) {
    flush();
    texts.merge(later.texts);
    numbers.merge(later.numbers);
    quantiles.merge(later.quantiles);
}

}  // namespace quarn

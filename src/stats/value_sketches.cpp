#include "stats/value_sketches.hpp"

#include <algorithm>

#include "stats/block_values.hpp"

namespace quarn {

void ValueSketches::flush_texts() { text_stream_.fold(texts); }

void ValueSketches::add_numbers(const double* numbers, const uint32_t* rows, size_t from, size_t to) {
    if (from >= to) return;
    // PERF NOTE: appended by a loop without a branch per value; the run
    // reserves its largest size once.
    if (pending_values_.capacity() == 0) pending_values_.reserve(kPendingMax + 1024);
    const size_t at = pending_values_.size();
    pending_values_.resize(at + (to - from));
    double* out = pending_values_.data() + at;
    size_t kept = 0;
    for (size_t i = from; i < to; ++i) {
        const double x = numbers[rows[i]];
        out[kept] = x;
        kept += is_finite_number(x) ? 1 : 0;
    }
    pending_values_.resize(at + kept);
    if (pending_values_.size() >= kPendingMax) flush_numbers();
}

void ValueSketches::flush_numbers() {
    if (pending_values_.empty() && pending_weighted_.empty()) return;
    std::sort(pending_values_.begin(), pending_values_.end());
    std::sort(pending_weighted_.begin(), pending_weighted_.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    // Both runs in ascending order as (order key, weight), equal numbers
    // (+0.0 and -0.0 too) combined: the frequent numbers' batch, unsorted again.
    runs_.clear();
    auto take = [this](double x, uint64_t weight) {
        const uint64_t key = number_order_key(x);
        if (!runs_.empty() && runs_.back().key == key) {
            runs_.back().weight += weight;
        } else {
            runs_.push_back(WeightedValue{key, {}, weight});
        }
    };
    size_t i = 0;
    size_t j = 0;
    while (i < pending_values_.size() || j < pending_weighted_.size()) {
        if (j == pending_weighted_.size() || (i < pending_values_.size() && pending_values_[i] < pending_weighted_[j].first)) {
            take(pending_values_[i++], 1);
        } else {
            take(pending_weighted_[j].first, pending_weighted_[j].second);
            ++j;
        }
    }
    numbers.add_runs(runs_);
    quantiles.add_sorted(pending_values_.data(), pending_values_.size());
    if (!pending_weighted_.empty()) quantiles.add_weighted(pending_weighted_);
    pending_values_.clear();
    pending_weighted_.clear();
}

void ValueSketches::merge(const ValueSketches& later) {
    flush();
    texts.merge(later.texts);
    numbers.merge(later.numbers);
    quantiles.merge(later.quantiles);
}

}  // namespace quarn

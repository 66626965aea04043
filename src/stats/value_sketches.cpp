#include "stats/value_sketches.hpp"

#include <algorithm>

#include "stats/block_values.hpp"
#include "stats/sort_keys.hpp"

namespace quarn {

void ValueSketches::add_numbers(const double* values, const uint32_t* rows, size_t from, size_t to) {
    while (from < to) {
        // PERF NOTE: appended by a loop without a branch per value; the run
        // reserves its largest size once.
        if (pending_keys_.capacity() == 0) pending_keys_.reserve(kPendingMax);
        const size_t at = pending_keys_.size();
        const size_t end = std::min(to, from + (kPendingMax - at));
        pending_keys_.resize(at + (end - from));
        uint64_t* out = pending_keys_.data() + at;
        size_t kept = 0;
        for (size_t i = from; i < end; ++i) {
            const double x = values[rows[i]];
            out[kept] = number_order_key(x);
            kept += is_finite_number(x) ? 1 : 0;
        }
        pending_keys_.resize(at + kept);
        if (pending_keys_.size() >= kPendingMax) flush_keys();
        from = end;
    }
}

void ValueSketches::flush_numbers() {
    flush_keys();
    flush_weighted();
}

void ValueSketches::flush_keys() {
    const size_t n = pending_keys_.size();
    if (n == 0) return;
    uint64_t* keys = pending_keys_.data();
    sort_keys(keys, n);
    sorted_.resize(n);
    size_t distinct = n > 0 ? 1 : 0;
    for (size_t i = 0; i < n; ++i) {
        sorted_[i] = number_of_order_key(keys[i]);
        distinct += (i > 0 && keys[i] != keys[i - 1]) ? 1 : 0;
    }
    quantiles.add_sorted(sorted_.data(), n);
    // The runs of equal keys. With more runs than counters a value seen once
    // in the run and not counted yet cannot stay, so it is only added to the
    // total: most runs of a column of distinct numbers go no further.
    const bool all = distinct <= FREQUENT_ITEMS_KEPT;
    runs_.clear();
    if (!all && distinct == n && numbers.items.empty()) {
        // Distinct numbers, none counted yet: every one goes unlisted.
        numbers.add_runs(runs_, n, true);
        pending_keys_.clear();
        return;
    }
    uint64_t unlisted = 0;
    size_t p = 0;
    for (size_t i = 0; i < n;) {
        size_t j = i + 1;
        while (j < n && keys[j] == keys[i]) ++j;
        while (p < numbers.items.size() && numbers.items[p].key < keys[i]) ++p;
        if (all || j - i >= 2 || (p < numbers.items.size() && numbers.items[p].key == keys[i])) {
            runs_.push_back(WeightedValue{keys[i], {}, j - i});
        } else {
            ++unlisted;
        }
        i = j;
    }
    numbers.add_runs(runs_, unlisted, !all);
    pending_keys_.clear();
}

void ValueSketches::flush_weighted() {
    if (pending_weighted_.empty()) return;
    std::sort(pending_weighted_.begin(), pending_weighted_.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    // Equal numbers (+0.0 and -0.0 too) combine into one run.
    runs_.clear();
    for (const auto& [x, weight] : pending_weighted_) {
        const uint64_t key = number_order_key(x);
        if (!runs_.empty() && runs_.back().key == key) {
            runs_.back().weight += weight;
        } else {
            runs_.push_back(WeightedValue{key, {}, weight});
        }
    }
    numbers.add_runs(runs_, 0, runs_.size() > FREQUENT_ITEMS_KEPT);
    quantiles.add_weighted(pending_weighted_);
    pending_weighted_.clear();
}

void ValueSketches::KeyFilter::fill(const std::vector<FrequentItem>& items) noexcept {
    used.fill(0);
    for (const FrequentItem& item : items) {
        size_t i = static_cast<size_t>(item.key) & (kSlots - 1);
        while (used[i] != 0 && keys[i] != item.key) i = (i + 1) & (kSlots - 1);
        keys[i] = item.key;
        used[i] = 1;
    }
}

void ValueSketches::start_text_counts() {
    text_stream_.fold(texts);  // what was streamed before comes first
    listed_texts_.clear();
}

void ValueSketches::finish_text_counts(uint64_t unlisted, bool many) {
    sort_batch(listed_texts_);
    texts.add_runs(listed_texts_, unlisted, many);
    listed_texts_.clear();
}

void ValueSketches::merge(const ValueSketches& later) {
    flush();
    texts.merge(later.texts);
    numbers.merge(later.numbers);
    quantiles.merge(later.quantiles);
}

}  // namespace quarn

#include "stats/frequent_stream.hpp"

#include <algorithm>

namespace quarn {

void FrequentStream::place(uint64_t hash, std::string_view text, uint64_t count) {
    const size_t mask = kSlots - 1;
    size_t i = static_cast<size_t>(hash) & mask;
    while (counts_[i] != 0) i = (i + 1) & mask;
    keys_[i] = hash;
    counts_[i] = count;
    texts_[i] = text;
    used_slots_[used_++] = static_cast<uint32_t>(i);
}

size_t FrequentStream::find(uint64_t hash, std::string_view text) const noexcept {
    const size_t mask = kSlots - 1;
    for (size_t i = static_cast<size_t>(hash) & mask; counts_[i] != 0; i = (i + 1) & mask) {
        if (keys_[i] == hash && texts_[i] == text) return i;
    }
    return kSlots;
}

void FrequentStream::add(uint64_t hash, std::string_view text, uint64_t weight) {
    if (keys_.empty()) {
        keys_.resize(kSlots);
        counts_.resize(kSlots);
        texts_.resize(kSlots);
        counted_.resize(kSlots);
    }
    weight_ += weight;
    for (;;) {
        const size_t mask = kSlots - 1;
        for (size_t i = static_cast<size_t>(hash) & mask; counts_[i] != 0; i = (i + 1) & mask) {
            if (keys_[i] == hash && texts_[i] == text) {
                counts_[i] += weight;
                return;
            }
        }
        if (used_ < FREQUENT_ITEMS_KEPT) {
            place(hash, text, weight);
            return;
        }
        // No counter and no room: every counter and the text lose the
        // smallest of their counts; what is left of the text tries again.
        uint64_t least = weight;
        for (size_t k = 0; k < used_; ++k) least = std::min(least, counts_[used_slots_[k]]);
        decrement(least);
        weight -= least;
        if (weight == 0) return;
    }
}

void FrequentStream::decrement(uint64_t by) {
    decrements_ += by;
    // The survivors go back into a fresh table (linear probing keeps no holes).
    scratch_.clear();
    for (size_t k = 0; k < used_; ++k) {
        const uint32_t i = used_slots_[k];
        if (counts_[i] > by) scratch_.push_back(WeightedValue{keys_[i], texts_[i], counts_[i] - by});
        counts_[i] = 0;
    }
    used_ = 0;
    for (const WeightedValue& v : scratch_) place(v.key, v.text, v.weight);
}

void FrequentStream::fold(FrequentItems& summary) {
    if (weight_ == 0) return;
    // PERF NOTE: the summary's texts are looked up in the table, not the
    // table's in the summary: a counter of 1 whose text the summary lacks
    // cannot outlast a cut of at least 1, so it goes unlisted and unsorted
    // (most counters, in a column of distinct texts).
    size_t shared = 0;
    for (const FrequentItem& item : summary.items) {
        const size_t i = find(item.key, item.text);
        if (i != kSlots) {
            counted_[i] = 1;
            ++shared;
        }
    }
    const bool more_than_kept = summary.items.size() + used_ - shared > FREQUENT_ITEMS_KEPT;
    scratch_.clear();
    uint64_t counted = 0;
    uint64_t unlisted = 0;
    for (size_t k = 0; k < used_; ++k) {
        const uint32_t i = used_slots_[k];
        counted += counts_[i];
        if (!more_than_kept || counts_[i] >= 2 || counted_[i] != 0) {
            scratch_.push_back(WeightedValue{keys_[i], texts_[i], counts_[i]});
        } else {
            ++unlisted;
        }
        counts_[i] = 0;
        counted_[i] = 0;
    }
    sort_batch(scratch_);
    summary.add_runs(scratch_, unlisted, more_than_kept);
    // What the decrements removed still counts in the total and bounds the error.
    summary.total += weight_ - counted;
    summary.error += decrements_;
    used_ = 0;
    decrements_ = 0;
    weight_ = 0;
}

}  // namespace quarn

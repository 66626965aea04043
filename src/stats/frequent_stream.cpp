#include "stats/frequent_stream.hpp"

#include <algorithm>

#include "common/mix64.hpp"

namespace quarn {

void FrequentStream::add(uint64_t key, std::string_view text, uint64_t weight) {
    if (slots_.empty()) slots_.resize(kSlots);
    weight_ += weight;
    for (;;) {
        const size_t mask = kSlots - 1;
        size_t i = static_cast<size_t>(fmix64(key)) & mask;
        for (; slots_[i].count != 0; i = (i + 1) & mask) {
            if (slots_[i].key == key && slots_[i].text == text) {
                slots_[i].count += weight;
                return;
            }
        }
        if (used_ < FREQUENT_ITEMS_KEPT) {
            slots_[i] = Counter{key, text, weight};
            ++used_;
            return;
        }
        // No counter and no room: every counter and the value lose the
        // smallest of their counts; what is left of the value tries again.
        uint64_t least = weight;
        for (const Counter& c : slots_) {
            if (c.count != 0) least = std::min(least, c.count);
        }
        decrement(least);
        weight -= least;
        if (weight == 0) return;
    }
}

void FrequentStream::decrement(uint64_t by) {
    decrements_ += by;
    // The survivors go back into a fresh table (linear probing keeps no holes).
    scratch_.clear();
    for (Counter& c : slots_) {
        if (c.count > by) scratch_.push_back(WeightedValue{c.key, c.text, c.count - by});
        c = Counter{};
    }
    used_ = scratch_.size();
    const size_t mask = kSlots - 1;
    for (const WeightedValue& v : scratch_) {
        size_t i = static_cast<size_t>(fmix64(v.key)) & mask;
        while (slots_[i].count != 0) i = (i + 1) & mask;
        slots_[i] = Counter{v.key, v.text, v.weight};
    }
}

void FrequentStream::fold(FrequentItems& summary) {
    if (weight_ == 0) return;
    scratch_.clear();
    uint64_t counted = 0;
    for (Counter& c : slots_) {
        if (c.count != 0) {
            scratch_.push_back(WeightedValue{c.key, c.text, c.count});
            counted += c.count;
        }
        c = Counter{};
    }
    summary.add(scratch_);
    // What the decrements removed still counts in the total and bounds the error.
    summary.total += weight_ - counted;
    summary.error += decrements_;
    used_ = 0;
    decrements_ = 0;
    weight_ = 0;
}

}  // namespace quarn

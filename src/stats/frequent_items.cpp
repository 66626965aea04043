/*
 * Keeps a bounded summary of weighted values by cutting counts whenever more than
 * FREQUENT_ITEMS_KEPT distinct values compete. `add` sorts and collapses a batch, then `add_runs`
 * walks it in step with the stored items, both in (key, text) order. `merge` does the same walk
 * over two summaries and leaves the cut to `reduce`. Both routes subtract one common amount from
 * the counters and add it to `error`, so that field records how far a count may have fallen. The
 * shared sort order must survive each step, since the next walk relies on it.
 */
#include "stats/frequent_items.hpp"

#include <algorithm>
#include <cstring>

namespace quarn {

namespace {

// The text decides only when keys tie, so two texts with the same hash stay separate values.
bool item_before(uint64_t key_a, std::string_view text_a, uint64_t key_b, std::string_view text_b) noexcept {
    return key_a != key_b ? key_a < key_b : text_a < text_b;
}

}  // namespace

void sort_batch(std::vector<WeightedValue>& batch) {
    std::sort(batch.begin(), batch.end(), [](const WeightedValue& a, const WeightedValue& b) {
        return item_before(a.key, a.text, b.key, b.text);
    });
}

void FrequentItems::add(std::vector<WeightedValue>& batch) {
    if (batch.empty()) return;
    sort_batch(batch);
    // Equal values combine into one weighted run.
    size_t runs = 0;
    // Sorting made equal values adjacent, so comparing with the last run is enough. `runs` never
    // passes the read position, so no unread value is overwritten.
    for (const WeightedValue& v : batch) {
        if (runs > 0 && batch[runs - 1].key == v.key && batch[runs - 1].text == v.text) {
            batch[runs - 1].weight += v.weight;
        } else {
            batch[runs++] = v;
        }
    }
    batch.resize(runs);
    // The batch's own distinct values already prove the flag when they exceed the limit. If only
    // the union with `items` exceeds it, the flag stays false and the cut comes from the full slot
    // list.
    add_runs(batch, 0, batch.size() > FREQUENT_ITEMS_KEPT);
}

void FrequentItems::add_runs(const std::vector<WeightedValue>& batch, uint64_t unlisted, bool more_than_kept) {
    const size_t runs = batch.size();
    // Unlisted values weigh 1 each, so their number is their weight; they never become slots.
    total += unlisted;
    // PERF NOTE: the counters and runs merge as counts first; only what stays
    // past the cut is copied, so a batch of values seen once (a column of
    // unique values) copies no text.
    for (const WeightedValue& v : batch) total += v.weight;
    struct Slot {
        uint64_t count;
        size_t item;  // index + 1 into items, or 0
        size_t run;   // index + 1 into batch, or 0
    };
    // More values than counters: the cut is at least 1, so a value counted
    // once goes whatever the rest; only counts of 2 or more become slots.
    const bool cut_at_least_one = more_than_kept;
    std::vector<Slot> slots;
    slots.reserve(cut_at_least_one ? items.size() + 16 : items.size() + runs);
    auto keep = [&](const Slot& slot) {
        if (!cut_at_least_one || slot.count >= 2) slots.push_back(slot);
    };
    size_t i = 0;
    size_t j = 0;
    while (i < items.size() || j < runs) {
        // When neither side comes first, both hold the same value and the last branch sums their
        // counts. The end checks come before the indexing, so an exhausted side is not read.
        const bool item_first = j == runs || (i < items.size() && item_before(items[i].key, items[i].text,
                                                                              batch[j].key, batch[j].text));
        const bool run_first = i == items.size() || (j < runs && item_before(batch[j].key, batch[j].text,
                                                                             items[i].key, items[i].text));
        if (item_first) {
            keep({items[i].count, i + 1, 0});
            ++i;
        } else if (run_first) {
            keep({batch[j].weight, 0, j + 1});
            ++j;
        } else {
            keep({items[i].count + batch[j].weight, i + 1, j + 1});
            ++i;
            ++j;
        }
    }
    // With the flag set and at most 256 slots, the 257th largest count is one of the omitted 1s,
    // so the cut is exactly 1.
    uint64_t cut = cut_at_least_one ? 1 : 0;
    if (slots.size() > FREQUENT_ITEMS_KEPT) {
        std::vector<uint64_t> counts;
        counts.reserve(slots.size());
        for (const Slot& slot : slots) counts.push_back(slot.count);
        std::nth_element(counts.begin(), counts.begin() + FREQUENT_ITEMS_KEPT, counts.end(), std::greater<>());
        // Index 256 in descending order is the 257th largest. With counts 10, 5 and 255 values at
        // 2, the cut is 2, leaving 8 and 3.
        cut = counts[FREQUENT_ITEMS_KEPT];
    }
    error += cut;
    std::vector<FrequentItem> kept;
    kept.reserve(std::min(slots.size(), FREQUENT_ITEMS_KEPT));
    for (const Slot& slot : slots) {
        // At most 256 counts can exceed the 257th largest, so dropping ties as well enforces the
        // limit.
        if (slot.count <= cut) continue;
        if (slot.item != 0) {
            kept.push_back(std::move(items[slot.item - 1]));
        } else {
            // The batch holds only a view, so a new counter takes its own copy of the text.
            kept.push_back(FrequentItem{batch[slot.run - 1].key, std::string(batch[slot.run - 1].text), 0});
        }
        kept.back().count = slot.count - cut;
    }
    items = std::move(kept);
}

void FrequentItems::merge(const FrequentItems& later) {
    if (later.empty()) return;
    std::vector<FrequentItem> merged;
    merged.reserve(items.size() + later.items.size());
    size_t i = 0;
    size_t j = 0;
    while (i < items.size() || j < later.items.size()) {
        if (j == later.items.size() ||
            (i < items.size() && item_before(items[i].key, items[i].text, later.items[j].key, later.items[j].text))) {
            merged.push_back(std::move(items[i++]));
        } else if (i == items.size() ||
                   item_before(later.items[j].key, later.items[j].text, items[i].key, items[i].text)) {
            merged.push_back(later.items[j++]);
        } else {
            merged.push_back(std::move(items[i++]));
            merged.back().count += later.items[j++].count;
        }
    }
    items = std::move(merged);
    total += later.total;
    // A value's shortfalls in the two summaries can add up, so their errors do too; `reduce` then
    // adds its own cut.
    error += later.error;
    reduce();
}

void FrequentItems::reduce() {
    if (items.size() <= FREQUENT_ITEMS_KEPT) return;
    std::vector<uint64_t> counts;
    counts.reserve(items.size());
    for (const FrequentItem& item : items) counts.push_back(item.count);
    std::nth_element(counts.begin(), counts.begin() + FREQUENT_ITEMS_KEPT, counts.end(), std::greater<>());
    const uint64_t cut = counts[FREQUENT_ITEMS_KEPT];
    size_t kept = 0;
    for (FrequentItem& item : items) {
        if (item.count <= cut) continue;
        item.count -= cut;
        items[kept++] = std::move(item);
    }
    items.resize(kept);
    error += cut;
}

}  // namespace quarn

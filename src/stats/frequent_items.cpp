#include "stats/frequent_items.hpp"

#include <algorithm>
#include <cstring>

namespace quarn {

namespace {

bool item_before(uint64_t key_a, std::string_view text_a, uint64_t key_b, std::string_view text_b) noexcept {
    return key_a != key_b ? key_a < key_b : text_a < text_b;
}

}  // namespace

uint64_t number_order_key(double x) noexcept {
    if (x == 0.0) x = 0.0;  // -0.0 counts as +0.0
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    // Negative numbers: all bits flipped (larger magnitude, smaller key);
    // positive ones: the sign bit set, so that they follow.
    return (bits >> 63) != 0 ? ~bits : bits | (uint64_t{1} << 63);
}

double number_of_order_key(uint64_t key) noexcept {
    const uint64_t bits = (key >> 63) != 0 ? key & ~(uint64_t{1} << 63) : ~key;
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

void FrequentItems::add(std::vector<WeightedValue>& batch) {
    if (batch.empty()) return;
    std::sort(batch.begin(), batch.end(), [](const WeightedValue& a, const WeightedValue& b) {
        return item_before(a.key, a.text, b.key, b.text);
    });
    std::vector<FrequentItem> merged;
    merged.reserve(items.size() + std::min(batch.size(), 2 * FREQUENT_ITEMS_KEPT));
    size_t i = 0;
    size_t j = 0;
    while (i < items.size() || j < batch.size()) {
        if (j == batch.size() || (i < items.size() && item_before(items[i].key, items[i].text, batch[j].key,
                                                                  batch[j].text))) {
            merged.push_back(std::move(items[i++]));
            continue;
        }
        if (i < items.size() && items[i].key == batch[j].key && items[i].text == batch[j].text) {
            merged.push_back(std::move(items[i++]));
        } else {
            merged.push_back(FrequentItem{batch[j].key, std::string(batch[j].text), 0});
        }
        // The run of equal batch values adds to this counter.
        FrequentItem& last = merged.back();
        while (j < batch.size() && batch[j].key == last.key && batch[j].text == last.text) {
            last.count += batch[j].weight;
            total += batch[j].weight;
            ++j;
        }
    }
    items = std::move(merged);
    reduce();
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

#include "profile/duplicate_rows.hpp"

#include <algorithm>
#include <cmath>

namespace quarn {

namespace {

constexpr size_t kFirstCapacity = 64;

// Keeps the examples of the smallest rows, in row order.
void keep_smallest(std::vector<DuplicateExample>& examples) {
    std::sort(examples.begin(), examples.end(),
              [](const DuplicateExample& a, const DuplicateExample& b) { return a.row < b.row; });
    if (examples.size() > DUPLICATE_ROW_EXAMPLES) examples.resize(DUPLICATE_ROW_EXAMPLES);
}

}  // namespace

DuplicateEntry& DuplicateRows::slot_of(const RowHash& hash) noexcept {
    const size_t mask = slots_.size() - 1;
    size_t i = static_cast<size_t>(hash.low) & mask;
    while (slots_[i].count != 0 && !(slots_[i].hash == hash)) i = (i + 1) & mask;
    return slots_[i];
}

const DuplicateEntry* DuplicateRows::find(const RowHash& hash) const noexcept {
    if (size_ == 0) return nullptr;
    const size_t mask = slots_.size() - 1;
    for (size_t i = static_cast<size_t>(hash.low) & mask; slots_[i].count != 0; i = (i + 1) & mask) {
        if (slots_[i].hash == hash) return &slots_[i];
    }
    return nullptr;
}

void DuplicateRows::rebuild(size_t capacity) {
    std::vector<DuplicateEntry> old(capacity);
    old.swap(slots_);
    size_ = 0;
    // PERF NOTE: the kept hashes are distinct, so each goes to the first empty
    // slot of its probe, with no comparison of hashes (the slot slot_of finds).
    DuplicateEntry* slots = slots_.data();
    const size_t slot_mask = capacity - 1;
    const uint64_t keep_mask = level_mask();
    for (const DuplicateEntry& e : old) {
        if (e.count == 0) continue;
        if ((e.hash.high & keep_mask) != 0) {
            sampled_duplicates -= e.count - 1;
            continue;
        }
        size_t j = static_cast<size_t>(e.hash.low) & slot_mask;
        while (slots[j].count != 0) j = (j + 1) & slot_mask;
        slots[j] = e;
        ++size_;
    }
}

size_t DuplicateRows::settle_size() const noexcept { return std::min(budget, slots_.size() / 2); }

void DuplicateRows::settle() {
    // Past the budget: halve the rate until the kept hashes fit again (the
    // table keeps its size, so it never holds more than twice the budget).
    if (size_ > budget) {
        while (size_ > budget && level < 64) {
            ++level;
            rebuild(slots_.size());
        }
        return;
    }
    if (size_ * 2 > slots_.size()) rebuild(slots_.size() * 2);
}

void DuplicateRows::add(const RowHash* hashes, size_t n, int64_t first_row) {
    if (slots_.empty()) slots_.resize(kFirstCapacity);
    // PERF NOTE: every row passes here. The sampling test comes first, the
    // table is probed through locals, and settle is called only once the
    // entries reach the size at which it has anything to do.
    uint64_t keep_mask = level_mask();
    DuplicateEntry* slots = slots_.data();
    size_t slot_mask = slots_.size() - 1;
    size_t settle_at = settle_size();
    for (size_t i = 0; i < n; ++i) {
        const RowHash& h = hashes[i];
        if ((h.high & keep_mask) != 0) continue;
        size_t j = static_cast<size_t>(h.low) & slot_mask;
        while (slots[j].count != 0 && !(slots[j].hash == h)) j = (j + 1) & slot_mask;
        DuplicateEntry& e = slots[j];
        const int64_t row = first_row + static_cast<int64_t>(i);
        if (e.count != 0) {
            ++e.count;
            ++sampled_duplicates;
            // Rows come in order: the first duplicates found are the smallest.
            if (examples.size() < DUPLICATE_ROW_EXAMPLES) examples.push_back(DuplicateExample{row, e.first, h});
            continue;
        }
        e = DuplicateEntry{h, 1, row};
        if (++size_ <= settle_at) continue;
        settle();
        keep_mask = level_mask();
        slots = slots_.data();
        slot_mask = slots_.size() - 1;
        settle_at = settle_size();
    }
}

void DuplicateRows::restore(const std::vector<DuplicateEntry>& entries) {
    size_t capacity = kFirstCapacity;
    while (capacity < 2 * entries.size()) capacity *= 2;
    slots_.assign(capacity, DuplicateEntry{});
    for (const DuplicateEntry& e : entries) {
        slot_of(e.hash) = e;
        sampled_duplicates += e.count - 1;
    }
    size_ = entries.size();
}

void DuplicateRows::merge(const DuplicateRows& later, int64_t rows_before) {
    coarse = coarse || later.coarse;
    if (slots_.empty()) slots_.resize(kFirstCapacity);
    if (later.level > level) {
        level = later.level;
        rebuild(slots_.size());
    }
    // The later rows that repeat a row of this state repeat its first one.
    std::vector<DuplicateExample> found = examples;
    found.reserve(examples.size() + later.examples.size() + 1);
    for (const DuplicateExample& ex : later.examples) {
        const DuplicateEntry* mine = find(ex.hash);
        found.push_back(DuplicateExample{ex.row + rows_before, mine != nullptr ? mine->first : ex.first + rows_before,
                                         ex.hash});
    }
    keep_smallest(found);
    for (const DuplicateEntry& e : later.slots_) {
        if (e.count == 0 || !kept(e.hash)) continue;
        DuplicateEntry& mine = slot_of(e.hash);
        if (mine.count != 0) {
            // The first later row of the hash repeats this state's first one.
            if (found.size() < DUPLICATE_ROW_EXAMPLES || e.first + rows_before < found.back().row) {
                found.push_back(DuplicateExample{e.first + rows_before, mine.first, e.hash});
                keep_smallest(found);
            }
            mine.count += e.count;
            sampled_duplicates += e.count;
            continue;
        }
        mine = DuplicateEntry{e.hash, e.count, e.first + rows_before};
        ++size_;
        sampled_duplicates += e.count - 1;
        settle();
    }
    keep_smallest(found);
    examples = std::move(found);
}

DuplicateRowsResult DuplicateRows::finalize(int64_t rows) const {
    DuplicateRowsResult r;
    r.examples = examples;
    r.exact = level == 0 && !coarse;
    if (level == 0) {
        r.duplicate_rows = sampled_duplicates;
        return r;
    }
    // Each distinct row is kept with probability p = 2^-level, all its copies
    // together: the estimate E = sum (count - 1) / p of the duplicates D is
    // unbiased, with variance (1 - p) / p * sum over all distinct rows of
    // (count - 1)^2 <= (1 - p) / p * M * D, M the most copies (less one) of a
    // kept row (at least 1). The bound is the upper half-width of the three
    // standard deviation interval that follows, |E - D| <= sqrt(c * D) with
    // c = 9 (1 - p) M / p, solved for D: it covers the duplicates a sample
    // without any may have missed. The row of nulls only, the hash 0 (no cell
    // added), passes every level: its rows are counted exactly, as a table
    // with many empty rows has them.
    const double p = std::ldexp(1.0, -static_cast<int>(level));
    const DuplicateEntry* nulls = find(RowHash{});
    const int64_t null_duplicates = nulls != nullptr ? nulls->count - 1 : 0;
    int64_t most_copies = 1;
    for (const DuplicateEntry& e : slots_) {
        if (&e != nulls) most_copies = std::max(most_copies, e.count - 1);
    }
    const double sampled = static_cast<double>(sampled_duplicates - null_duplicates) / p;
    const double x = std::sqrt(9.0 * (1.0 - p) * static_cast<double>(most_copies) / p) / 2.0;
    r.bound = 2.0 * x * x + 2.0 * x * std::sqrt(x * x + sampled);
    const double most = static_cast<double>(std::max<int64_t>(rows - 1, 0));
    r.duplicate_rows = static_cast<int64_t>(std::llround(std::min(static_cast<double>(null_duplicates) + sampled, most)));
    return r;
}

std::vector<DuplicateEntry> DuplicateRows::sorted_entries() const {
    std::vector<DuplicateEntry> entries;
    entries.reserve(size_);
    for (const DuplicateEntry& e : slots_) {
        if (e.count != 0) entries.push_back(e);
    }
    std::sort(entries.begin(), entries.end(),
              [](const DuplicateEntry& a, const DuplicateEntry& b) { return a.hash < b.hash; });
    return entries;
}

}  // namespace quarn

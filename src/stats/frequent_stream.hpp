// The Misra–Gries step per text, for the texts of one block: at most
// FREQUENT_ITEMS_KEPT counters in a sparse open-addressing table; a text
// that finds no counter and no room decrements every counter (the texts at
// 0 leave) and is dropped. Texts are kept as views into the block, so the
// stream is folded into a FrequentItems (fold) before the block goes.
//
// Contract: the counts folded are a Misra–Gries summary of the texts added
// since the last fold, each at most `decrements` below the true count; the
// fold adds those decrements to the summary's error, which keeps its bound
// (mergeable summaries). Nothing here allocates after the first add.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "stats/frequent_items.hpp"

namespace quarn {

class FrequentStream {
public:
    // Adds a text with its hash (well mixed: its low bits pick the slot).
    void add(uint64_t hash, std::string_view text, uint64_t weight = 1);
    // Folds the counters into `summary` and empties the stream.
    void fold(FrequentItems& summary);
    [[nodiscard]] bool empty() const noexcept { return used_ == 0 && decrements_ == 0; }

private:
    // PERF NOTE: eight slots a counter, so that a text not counted (the
    // common case past the exact counts) mostly ends its probe at the
    // first slot; the probe reads the keys alone.
    static constexpr size_t kSlots = 8 * FREQUENT_ITEMS_KEPT;
    void place(uint64_t hash, std::string_view text, uint64_t count);
    [[nodiscard]] size_t find(uint64_t hash, std::string_view text) const noexcept;
    void decrement(uint64_t by);

    std::vector<uint64_t> keys_;
    std::vector<uint64_t> counts_;  // 0: a free slot
    std::vector<std::string_view> texts_;
    std::vector<uint8_t> counted_;  // fold: the slot's text is in the summary already
    std::array<uint32_t, FREQUENT_ITEMS_KEPT> used_slots_{};
    std::vector<WeightedValue> scratch_;
    size_t used_ = 0;
    uint64_t decrements_ = 0;  // the sum of the decrements since the last fold
    uint64_t weight_ = 0;      // the weight added since the last fold
};

}  // namespace quarn

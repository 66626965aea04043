// The Misra–Gries step per value, for the values of one block: at most
// FREQUENT_ITEMS_KEPT counters in a small open-addressing table; a value
// that finds no counter and no room decrements every counter (the values at
// 0 leave) and is dropped. Texts are kept as views into the block, so the
// stream is folded into a FrequentItems (fold) before the block goes.
//
// Contract: the counts folded are a Misra–Gries summary of the values added
// since the last fold, each at most `decrements` below the true count; the
// fold adds those decrements to the summary's error, which keeps its bound
// (mergeable summaries). Nothing here allocates after the first add.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "stats/frequent_items.hpp"

namespace quarn {

class FrequentStream {
public:
    // Adds a value: `key` its hash (texts) or order key (numbers), `text` the text (empty for numbers).
    void add(uint64_t key, std::string_view text, uint64_t weight = 1);
    // Folds the counters into `summary` and empties the stream.
    void fold(FrequentItems& summary);
    [[nodiscard]] bool empty() const noexcept { return used_ == 0 && decrements_ == 0; }

private:
    struct Counter {
        uint64_t key = 0;
        std::string_view text;
        uint64_t count = 0;  // 0: a free slot
    };
    static constexpr size_t kSlots = 2 * FREQUENT_ITEMS_KEPT;  // at most half full
    void decrement(uint64_t by);

    std::vector<Counter> slots_;
    std::vector<WeightedValue> scratch_;
    size_t used_ = 0;
    uint64_t decrements_ = 0;  // the sum of the decrements since the last fold
    uint64_t weight_ = 0;      // the weight added since the last fold
};

}  // namespace quarn

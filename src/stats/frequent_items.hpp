// The heavy hitters of a column past its exact counts: a mergeable
// Misra–Gries summary (Agarwal et al., "Mergeable summaries"), written here
// because no C++ package of PyPI or Debian offers one that takes weighted
// batches and a byte form of our own.
//
// Contract:
// - At most FREQUENT_ITEMS_KEPT counters, sorted by (key, text): a number's
//   key is its order key (number_order_key), a text's key its hash.
// - Every kept count is at most its value's true count and at least the true
//   count minus `error`; a value not kept occurs at most `error` times; and
//   error <= total / (FREQUENT_ITEMS_KEPT + 1).
// - add and merge are deterministic: the same inputs in the same order give
//   the same summary. They allocate per batch, never per value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

constexpr size_t FREQUENT_ITEMS_KEPT = 256;

struct FrequentItem {
    uint64_t key = 0;
    std::string text;  // texts only
    uint64_t count = 0;
};

// A value with its weight, for add.
struct WeightedValue {
    uint64_t key = 0;
    std::string_view text;
    uint64_t weight = 0;
};

// The order key of a finite number: ascending keys are ascending numbers;
// both zeros have the key of +0.0.
// Inline: the runs of numbers take one per value.
[[nodiscard]] inline uint64_t number_order_key(double x) noexcept {
    if (x == 0.0) x = 0.0;  // -0.0 counts as +0.0
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    // Negative numbers: all bits flipped (larger magnitude, smaller key);
    // positive ones: the sign bit set, so that they follow.
    return (bits >> 63) != 0 ? ~bits : bits | (uint64_t{1} << 63);
}

[[nodiscard]] inline double number_of_order_key(uint64_t key) noexcept {
    const uint64_t bits = (key >> 63) != 0 ? key & ~(uint64_t{1} << 63) : ~key;
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// Sorts a batch into the summary's order, by (key, text).
void sort_batch(std::vector<WeightedValue>& batch);

struct FrequentItems {
    std::vector<FrequentItem> items;  // sorted by (key, text)
    uint64_t total = 0;               // weight of every value added
    uint64_t error = 0;               // the most any count falls short (the decrements summed)

    // Adds the values of `batch` (which is reordered) with their weights.
    void add(std::vector<WeightedValue>& batch);
    // add for a batch sorted by (key, text) without a value twice. The batch
    // may leave out `unlisted` values seen once each and not counted yet,
    // but only where `more_than_kept` says that the counted values and the
    // batch's, listed or not, are more than FREQUENT_ITEMS_KEPT (so the cut
    // takes those values whatever the rest).
    void add_runs(const std::vector<WeightedValue>& batch, uint64_t unlisted, bool more_than_kept);
    // Folds another summary in.
    void merge(const FrequentItems& later);

    [[nodiscard]] bool empty() const noexcept { return total == 0; }

private:
    // Back to at most FREQUENT_ITEMS_KEPT counters: every count drops by the
    // (FREQUENT_ITEMS_KEPT + 1)-th largest, and those left at 0 go.
    void reduce();
};

}  // namespace quarn

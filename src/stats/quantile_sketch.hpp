// The quantiles of a column past its exact counts: a KLL sketch (Karnin,
// Lang and Liberty, "Optimal quantile approximation in streams"), written
// here because no C++ package of PyPI or Debian offers one with weighted
// seeding and a byte form of our own.
//
// Contract:
// - Level h holds values of weight 2^h, sorted. Level capacities shrink by
//   2/3 from the top (QUANTILE_SKETCH_K) down to 2.
// - The bottom levels of capacity 2 are replaced by a sampler, as the paper
//   allows: past them, values of weight 1 enter at `entry_level` L, one
//   value of each group of 2^L taken at random (weight 2^L). So a value
//   costs a counter step, and only one in 2^L is stored.
// - Runs come sorted. Before the sampler starts, a run merges into level 0,
//   compacted by itself first while it is larger than the level holds;
//   after, the values kept wait in `entering` (weight 2^L) while the levels
//   have room for them, then are sorted and merged into level L. A full
//   sketch compacts its lowest level at capacity (lazy compaction).
// - A compaction keeps every other value of a sorted level (which half, a
//   bit of the state's own generator) and merges them into the level above.
//   The generator starts from a fixed seed, so the same inputs in the same
//   order give the same sketch.
// - `count` is every value's weight: the levels', the entering values' and
//   the open group's (`group_seen` values, stood for by one of them).
// - quantile(q) is the value of weighted rank floor(q (n - 1)) by the rule
//   of quantile_rank; its rank is within about QUANTILE_RANK_ERROR * n of
//   the true one with probability 99 %.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "results/records.hpp"

namespace quarn {

constexpr uint64_t QUANTILE_SKETCH_K = 200;
constexpr double QUANTILE_RANK_ERROR = 0.0165;  // the published normalized rank error of k = 200 at 99 %
constexpr uint64_t QUANTILE_SKETCH_SEED = 0x9e3779b97f4a7c15u;

// The 0-based rank that the "lower" quantile q of n values takes, computed
// as numpy's quantile(method='lower') does: floor(n q + (1 - q) - 1),
// within [0, n - 1]. n > 0.
[[nodiscard]] uint64_t quantile_rank(uint64_t n, double q) noexcept;

struct QuantileSketch {
    std::vector<std::vector<double>> levels;
    std::vector<double> entering;  // unsorted, of weight 2^entry_level
    uint32_t entry_level = 0;
    uint64_t group_seen = 0;  // values of the open group (entry_level > 0)
    uint64_t group_pick = 0;  // the position in the group of the value kept
    double picked = 0.0;      // the value kept, once group_seen > group_pick
    double last = 0.0;        // the open group's last value, its stand-in before the pick
    uint64_t rng = QUANTILE_SKETCH_SEED;
    uint64_t count = 0;

    // Values of weight 1, finite, in ascending order.
    void add_sorted(const double* values, size_t n);
    void add_weighted(const std::vector<std::pair<double, uint64_t>>& sorted);
    void merge(const QuantileSketch& later);

    [[nodiscard]] bool empty() const noexcept { return count == 0; }
    // The values with their weights, sorted by value.
    [[nodiscard]] std::vector<std::pair<double, uint64_t>> weighted() const;
    // The capacity of level h of a sketch of `height` levels.
    [[nodiscard]] static size_t capacity(size_t h, size_t height) noexcept;
    // The levels a sketch of `height` levels leaves to the sampler.
    [[nodiscard]] static uint32_t sampled_levels(size_t height) noexcept;

private:
    uint64_t next_random() noexcept;
    void merge_into(size_t h, const double* values, size_t n);
    void add_digits(double x, uint64_t weight);
    void close_group();
    void settle();
    void compress();
    void compact(size_t h);
    [[nodiscard]] size_t room() noexcept;
    [[nodiscard]] size_t held() const noexcept;

    std::vector<double> scratch_;        // merges, kept to spare allocations
    std::vector<size_t> capacities_;     // of each level at the present height
    size_t room_ = 0;                    // their sum, at least QUANTILE_SKETCH_K
    std::vector<double> run_;            // a run being compacted by itself  // merges and compactions, kept to spare allocations
};

}  // namespace quarn

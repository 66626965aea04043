// The quantiles of a column past its exact counts: a KLL sketch (Karnin,
// Lang and Liberty, "Optimal quantile approximation in streams"), written
// here because no C++ package of PyPI or Debian offers one with weighted
// seeding and a byte form of our own.
//
// Contract:
// - Level h holds values of weight 2^h, sorted; the weights add up to
//   `count`, the number of values added. Level capacities shrink by 2/3 from
//   the top (QUANTILE_SKETCH_K) down to 2.
// - A compaction sorts nothing: it keeps every other value of a sorted
//   level (which half, a bit of the state's own generator) and merges them
//   into the level above. The generator starts from a fixed seed, so the
//   same inputs in the same order give the same sketch.
// - add_sorted takes a sorted run of values of weight 1; add_weighted a
//   sorted run of (value, weight) pairs, each value entering the levels of
//   the binary digits of its weight. Allocation per run, never per value.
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
    uint64_t rng = QUANTILE_SKETCH_SEED;
    uint64_t count = 0;

    void add_sorted(const double* values, size_t n);
    void add_weighted(const std::vector<std::pair<double, uint64_t>>& sorted);
    void merge(const QuantileSketch& later);

    [[nodiscard]] bool empty() const noexcept { return count == 0; }
    // The values with their weights, sorted by value.
    [[nodiscard]] std::vector<std::pair<double, uint64_t>> weighted() const;
    // The capacity of level h of a sketch of `height` levels.
    [[nodiscard]] static size_t capacity(size_t h, size_t height) noexcept;

private:
    void merge_into(size_t h, const double* values, size_t n);
    void compress();
    void compact(size_t h);
};

}  // namespace quarn

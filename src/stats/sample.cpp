/*
 * Keeps a bounded random sample of a stream of numbers and bins it on request. Updates fill the
 * free slots first and then replace values at random, while merge joins two samples in proportion
 * to the numbers they stand for. Replacement, shuffling and merging all advance the same generator
 * state, so the order of calls affects which values remain.
 */
#include "stats/sample.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "stats/block_values.hpp"
#include "stats/histogram_bins.hpp"

namespace quarn {

namespace {

// Fisher-Yates from the end, drawing from `rng`.
void shuffle(std::vector<double>& values, uint64_t& rng) {
    // The index runs from the last element down to 1, so zero or one value draws nothing.
    for (size_t i = values.size(); i-- > 1;) {
        rng = pcg32_step(rng);
        const uint64_t j = (rng >> 32) % static_cast<uint64_t>(i + 1);
        std::swap(values[i], values[j]);
    }
}

}  // namespace

void Sample::update(const ColumnBlock& block) {
    for_each_number_run(block, [this](const double* x, size_t count) { update(x, count); });
}

void Sample::update(const double* x, size_t count) {
    size_t i = 0;
    if (values.size() < SAMPLE_SIZE) {
        const size_t fill = std::min(count, SAMPLE_SIZE - values.size());
        if (values.capacity() < SAMPLE_SIZE) values.reserve(SAMPLE_SIZE);
        values.insert(values.end(), x, x + fill);
        seen += static_cast<int64_t>(fill);
        i = fill;
    }
    // Reservoir step: keep x with probability 512 / n in a slot chosen by the same 32-bit draw.
    uint64_t state = rng;
    int64_t n = seen;
    // Taken after the insert, which may move the storage. The loop below runs only once the sample
    // is full, so each slot index is valid.
    double* slots = values.data();
    for (; i < count; ++i) {
        ++n;
        state = pcg32_step(state);
        const auto r = static_cast<uint32_t>(state >> 32);
        const auto k = static_cast<uint32_t>(n);
        // k is 0 when n is a multiple of 2^32, where the remainder would divide by zero.
        const uint32_t j = k == 0 ? r : r % k;
        // With n = 1000, r = 2100 gives j = 100 and replaces slot 52, while r = 2600 gives j = 600
        // and x[i] is dropped.
        if (j < SAMPLE_SIZE) slots[r % SAMPLE_SIZE] = x[i];
    }
    rng = state;
    seen = n;
}

void Sample::merge(const Sample& later, int64_t weight, int64_t later_weight) {
    // Set before the early returns, so an empty side still counts with its weight.
    seen = weight + later_weight;
    const std::vector<double>& b = later.values;
    if (b.empty()) return;
    if (values.empty()) {
        values = b;
        return;
    }
    if (values.size() + b.size() <= SAMPLE_SIZE) {
        values.insert(values.end(), b.begin(), b.end());
        return;
    }
    shuffle(values, rng);
    std::vector<double> shuffled_b = b;
    shuffle(shuffled_b, rng);
    const double p = static_cast<double>(weight) / static_cast<double>(std::max<int64_t>(weight + later_weight, 1));
    size_t k = 0;
    for (size_t draw = 0; draw < SAMPLE_SIZE; ++draw) {
        rng = pcg32_step(rng);
        // The upper 53 bits give u in [0, 1), so p = 1 counts every draw and p = 0 none.
        const double u = static_cast<double>(rng >> 11) * 0x1.0p-53;
        if (u < p) ++k;
    }
    size_t take_a = std::min(values.size(), k);
    size_t take_b = SAMPLE_SIZE - take_a;
    // A side too short for its share is topped up from the other. With 512 and 100 values and k =
    // 300, take_b falls from 212 to 100 and take_a rises to 412, which fills the 512 slots.
    if (shuffled_b.size() < take_b) {
        take_b = shuffled_b.size();
        take_a = std::min(values.size(), SAMPLE_SIZE - take_b);
    }
    values.resize(take_a);
    values.insert(values.end(), shuffled_b.begin(), shuffled_b.begin() + static_cast<std::ptrdiff_t>(take_b));
}

void Sample::drop_values() noexcept {
    values.clear();
    seen = 0;
}

std::array<int64_t, kHistogramBins> Sample::histogram(double lo, double hi, int64_t count) const noexcept {
    std::array<int64_t, kHistogramBins> bins{};
    // Here the bins add up to the sample's size, but to count when lo == hi. Over [0, 8], x = 3
    // falls in bin 6.
    if (!values.empty() && lo < hi) {
        const BinRule rule = BinRule::over(lo, hi);
        for (const double x : values) ++bins[static_cast<size_t>(rule.bin(x))];
    } else if (lo == hi && count > 0) {
        bins[0] = count;
    }
    return bins;
}

}  // namespace quarn

#include "stats/quantile_sketch.hpp"

#include <algorithm>
#include <cmath>

namespace quarn {

uint64_t quantile_rank(uint64_t n, double q) noexcept {
    const double position = std::floor(static_cast<double>(n) * q + (1.0 - q) - 1.0);
    if (!(position > 0.0)) return 0;
    const auto rank = static_cast<uint64_t>(std::min(position, static_cast<double>(n - 1)));
    return std::min(rank, n - 1);
}

size_t QuantileSketch::capacity(size_t h, size_t height) noexcept {
    uint64_t c = QUANTILE_SKETCH_K;
    for (size_t depth = h + 1; depth < height && c > 2; ++depth) c = c * 2 / 3;
    return static_cast<size_t>(std::max<uint64_t>(c, 2));
}

void QuantileSketch::merge_into(size_t h, const double* values, size_t n) {
    if (n == 0) return;
    if (levels.size() <= h) levels.resize(h + 1);
    std::vector<double>& level = levels[h];
    const size_t old = level.size();
    level.insert(level.end(), values, values + n);
    std::inplace_merge(level.begin(), level.begin() + static_cast<std::ptrdiff_t>(old), level.end());
}

void QuantileSketch::add_sorted(const double* values, size_t n) {
    merge_into(0, values, n);
    count += n;
    compress();
}

void QuantileSketch::add_weighted(const std::vector<std::pair<double, uint64_t>>& sorted) {
    // One pass: each value goes to the level of every binary digit of its
    // weight, so each level's values stay in ascending order.
    std::array<std::vector<double>, 64> digits;
    for (const auto& [x, weight] : sorted) {
        count += weight;
        for (uint64_t w = weight; w != 0; w &= w - 1) digits[static_cast<size_t>(__builtin_ctzll(w))].push_back(x);
    }
    for (size_t h = 0; h < digits.size(); ++h) merge_into(h, digits[h].data(), digits[h].size());
    compress();
}

void QuantileSketch::merge(const QuantileSketch& later) {
    for (size_t h = 0; h < later.levels.size(); ++h) merge_into(h, later.levels[h].data(), later.levels[h].size());
    count += later.count;
    compress();
}

void QuantileSketch::compress() {
    for (;;) {
        size_t held = 0;
        size_t room = 0;
        for (size_t h = 0; h < levels.size(); ++h) {
            held += levels[h].size();
            room += capacity(h, levels.size());
        }
        if (held <= room) return;
        size_t h = 0;
        while (h + 1 < levels.size() && levels[h].size() < capacity(h, levels.size())) ++h;
        compact(h);
    }
}

void QuantileSketch::compact(size_t h) {
    if (levels.size() <= h + 1) levels.resize(h + 2);
    std::vector<double>& level = levels[h];
    // An odd level keeps its smallest value back; the rest pair up.
    const size_t first = level.size() % 2;
    rng = rng * 6364136223846793005u + 1442695040888963407u;
    const size_t offset = static_cast<size_t>(rng >> 63);
    std::vector<double> promoted;
    promoted.reserve(level.size() / 2);
    for (size_t i = first + offset; i < level.size(); i += 2) promoted.push_back(level[i]);
    level.resize(first);
    merge_into(h + 1, promoted.data(), promoted.size());
}

std::vector<std::pair<double, uint64_t>> QuantileSketch::weighted() const {
    std::vector<std::pair<double, uint64_t>> all;
    for (size_t h = 0; h < levels.size(); ++h) {
        for (const double x : levels[h]) all.emplace_back(x, uint64_t{1} << h);
    }
    std::sort(all.begin(), all.end());
    return all;
}

}  // namespace quarn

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

uint32_t QuantileSketch::sampled_levels(size_t height) noexcept {
    uint32_t h = 0;
    while (h + 1 < height && capacity(h, height) == 2) ++h;
    return h;
}

uint64_t QuantileSketch::next_random() noexcept {
    rng = rng * 6364136223846793005u + 1442695040888963407u;
    return rng >> 32;
}

void QuantileSketch::merge_into(size_t h, const double* values, size_t n) {
    if (n == 0) return;
    if (levels.size() <= h) levels.resize(h + 1);
    std::vector<double>& level = levels[h];
    scratch_.resize(level.size() + n);
    std::merge(level.begin(), level.end(), values, values + n, scratch_.begin());
    level.swap(scratch_);
}

void QuantileSketch::add_digits(double x, uint64_t weight) {
    for (uint64_t w = weight; w != 0; w &= w - 1) merge_into(static_cast<size_t>(__builtin_ctzll(w)), &x, 1);
}

size_t QuantileSketch::room() noexcept {
    if (capacities_.size() != levels.size()) {
        capacities_.resize(levels.size());
        room_ = 0;
        for (size_t h = 0; h < levels.size(); ++h) {
            capacities_[h] = capacity(h, levels.size());
            room_ += capacities_[h];
        }
        room_ = std::max<size_t>(room_, QUANTILE_SKETCH_K);
    }
    return room_;
}

size_t QuantileSketch::held() const noexcept {
    size_t total = entering.size();
    for (const std::vector<double>& level : levels) total += level.size();
    return total;
}

void QuantileSketch::add_sorted(const double* values, size_t n) {
    count += n;
    if (entry_level == 0) {
        // PERF NOTE: a run larger than its level holds is compacted by
        // itself, in place, level by level, before it merges with the values
        // already there: each level costs a pass over half as many values,
        // instead of merges that carry the whole run up.
        run_.assign(values, values + n);
        size_t h = 0;
        while (run_.size() > capacity(h, std::max(levels.size(), h + 1))) {
            // An odd run leaves its smallest value at this level; the rest pair up.
            const size_t first = run_.size() % 2;
            if (first == 1) merge_into(h, run_.data(), 1);
            const size_t offset = static_cast<size_t>(next_random() & 1);
            size_t kept = 0;
            for (size_t i = first + offset; i < run_.size(); i += 2) run_[kept++] = run_[i];
            run_.resize(kept);
            ++h;
        }
        merge_into(h, run_.data(), run_.size());
        settle();
        return;
    }
    size_t i = 0;
    while (i < n) {
        // PERF NOTE: a group is crossed in one step, its kept value read
        // where the pick falls; nothing per value.
        const uint64_t group = uint64_t{1} << entry_level;
        const uint64_t take = std::min<uint64_t>(n - i, group - group_seen);
        if (group_pick >= group_seen && group_pick - group_seen < take) picked = values[i + (group_pick - group_seen)];
        group_seen += take;
        i += take;
        if (group_seen < group) {
            last = values[i - 1];
            return;
        }
        entering.push_back(picked);
        group_seen = 0;
        group_pick = next_random() & (group - 1);
        if (held() >= room()) settle();
    }
}

void QuantileSketch::close_group() {
    if (group_seen == 0) return;
    add_digits(group_pick < group_seen ? picked : last, group_seen);
    group_seen = 0;
    group_pick = next_random() & ((uint64_t{1} << entry_level) - 1);
}

void QuantileSketch::settle() {
    if (!entering.empty()) {
        std::sort(entering.begin(), entering.end());
        merge_into(entry_level, entering.data(), entering.size());
        entering.clear();
    }
    compress();
    // The sampler takes over the levels that have shrunk to 2, between groups only.
    const uint32_t sampled = sampled_levels(levels.size());
    if (sampled > entry_level && group_seen == 0) {
        entry_level = sampled;
        group_pick = next_random() & ((uint64_t{1} << entry_level) - 1);
    }
}

void QuantileSketch::add_weighted(const std::vector<std::pair<double, uint64_t>>& sorted) {
    close_group();
    // One pass: each value goes to the level of every binary digit of its
    // weight, so each level's values stay in ascending order.
    std::array<std::vector<double>, 64> digits;
    for (const auto& [x, weight] : sorted) {
        count += weight;
        for (uint64_t w = weight; w != 0; w &= w - 1) digits[static_cast<size_t>(__builtin_ctzll(w))].push_back(x);
    }
    for (size_t h = 0; h < digits.size(); ++h) merge_into(h, digits[h].data(), digits[h].size());
    settle();
}

void QuantileSketch::merge(const QuantileSketch& later) {
    close_group();
    for (size_t h = 0; h < later.levels.size(); ++h) merge_into(h, later.levels[h].data(), later.levels[h].size());
    std::vector<double> entered = later.entering;
    std::sort(entered.begin(), entered.end());
    merge_into(later.entry_level, entered.data(), entered.size());
    if (later.group_seen > 0) add_digits(later.group_pick < later.group_seen ? later.picked : later.last, later.group_seen);
    count += later.count;
    settle();
}

void QuantileSketch::compress() {
    // Until a value more fits: an add that found no room always makes some.
    while (held() >= room()) {
        size_t h = 0;
        while (h + 1 < levels.size() && levels[h].size() < capacities_[h]) ++h;
        compact(h);
    }
}

void QuantileSketch::compact(size_t h) {
    if (levels.size() <= h + 1) levels.resize(h + 2);
    std::vector<double>& level = levels[h];
    // An odd level keeps its smallest value back; the rest pair up. The
    // promoted half is gathered in place, behind what stays.
    const size_t first = level.size() % 2;
    const size_t offset = static_cast<size_t>(next_random() & 1);
    size_t kept = first;
    for (size_t i = first + offset; i < level.size(); i += 2) level[kept++] = level[i];
    merge_into(h + 1, level.data() + first, kept - first);
    level.resize(first);
}

std::vector<std::pair<double, uint64_t>> QuantileSketch::weighted() const {
    std::vector<std::pair<double, uint64_t>> all;
    for (size_t h = 0; h < levels.size(); ++h) {
        for (const double x : levels[h]) all.emplace_back(x, uint64_t{1} << h);
    }
    for (const double x : entering) all.emplace_back(x, uint64_t{1} << entry_level);
    if (group_seen > 0) all.emplace_back(group_pick < group_seen ? picked : last, group_seen);
    std::sort(all.begin(), all.end());
    return all;
}

}  // namespace quarn

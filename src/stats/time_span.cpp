#include "stats/time_span.hpp"

#include <algorithm>


namespace quarn {

namespace {

constexpr size_t kSlots = 2 * TIME_BUCKETS_MAX;  // at most half full
static_assert(kSlots == size_t{1} << 10, "the hash keeps the top 10 bits");

// floor(seconds / 2^shift), by shifts only (a negative number is shifted as
// its complement, which the language defines).
int64_t shifted(int64_t seconds, int shift) noexcept {
    if (shift >= 63) return seconds < 0 ? -1 : 0;
    return seconds >= 0 ? seconds >> shift : ~((~seconds) >> shift);
}

// Adds `count` to the bucket `key` of the table; true when it is a new
// bucket. `at` is set to the bucket's slot.
bool bump(std::vector<TimeBucket>& slots, int64_t key, int64_t count, size_t& at) noexcept {
    // Fibonacci hashing: neighbouring buckets spread over the table.
    for (size_t i = (static_cast<uint64_t>(key) * 0x9E3779B97F4A7C15ULL) >> 54;; i = (i + 1) & (kSlots - 1)) {
        TimeBucket& slot = slots[i];
        at = i;
        if (slot.count == 0) {
            slot.key = key;
            slot.count = count;
            return true;
        }
        if (slot.key == key) {
            slot.count += count;
            return false;
        }
    }
}

bool bump(std::vector<TimeBucket>& slots, int64_t key, int64_t count) noexcept {
    size_t at = 0;
    return bump(slots, key, count, at);
}

// Halves the resolution until the buckets fit (the whole table is rebuilt:
// this happens at most 63 times in a span's life).
void coarsen_to(TimeSpan& s, int level) {
    while (s.level < level || s.used > TIME_BUCKETS_MAX) {
        const int step = s.level < level ? level - s.level : 1;
        std::vector<TimeBucket> old(kSlots);
        old.swap(s.buckets);
        s.level += step;
        s.used = 0;
        for (const TimeBucket& b : old) {
            if (b.count != 0 && bump(s.buckets, shifted(b.key, step), b.count)) ++s.used;
        }
    }
}

}  // namespace

void TimeSpan::add(Instant at, int64_t times) {
    if (count == 0) {
        min = at;
        max = at;
        if (buckets.empty()) buckets.resize(kSlots);
    } else {
        if (at < min) min = at;
        if (max < at) max = at;
    }
    count += times;
    const int64_t key = shifted(at.seconds, level);
    // PERF NOTE: values of one bucket tend to come together (sorted or
    // clustered times): the bucket added to last is tried before the hash.
    TimeBucket& hint = buckets[last];
    if (hint.key == key && hint.count != 0) {
        hint.count += times;
        return;
    }
    if (bump(buckets, key, times, last) && ++used > TIME_BUCKETS_MAX) coarsen_to(*this, level);
}

void TimeSpan::add_raw(int64_t raw) {
    if (distinct_full) return;
    if (distinct.insert(raw) && distinct.size() > TIME_DISTINCT_MAX) {
        distinct_full = true;
        distinct = FlatSet<int64_t>();
    }
}

void TimeSpan::merge(const TimeSpan& later) {
    track_distinct = track_distinct || later.track_distinct;
    if (later.distinct_full) {
        distinct_full = true;
        distinct = FlatSet<int64_t>();
    } else if (!distinct_full) {
        for (const int64_t raw : later.distinct) add_raw(raw);
    }
    if (later.count == 0) return;
    if (count == 0) {
        min = later.min;
        max = later.max;
        if (buckets.empty()) buckets.resize(kSlots);
    } else {
        if (later.min < min) min = later.min;
        if (max < later.max) max = later.max;
    }
    count += later.count;
    coarsen_to(*this, std::max(level, later.level));
    const int step = level - later.level;
    for (const TimeBucket& b : later.buckets) {
        if (b.count != 0 && bump(buckets, shifted(b.key, step), b.count)) ++used;
    }
    coarsen_to(*this, level);
}

std::vector<TimeBucket> TimeSpan::sorted_buckets() const {
    std::vector<TimeBucket> list;
    list.reserve(used);
    for (const TimeBucket& b : buckets) {
        if (b.count != 0) list.push_back(b);
    }
    std::sort(list.begin(), list.end(), [](const TimeBucket& a, const TimeBucket& b) { return a.key < b.key; });
    return list;
}

bool TimeSpan::restore(int64_t n, Instant lo, Instant hi, int at_level, const std::vector<TimeBucket>& list) {
    count = n;
    min = lo;
    max = hi;
    level = at_level;
    used = 0;
    buckets.assign(n > 0 ? kSlots : 0, TimeBucket{});
    if (list.size() > TIME_BUCKETS_MAX || (n == 0 && !list.empty())) return false;
    int64_t total = 0;
    for (const TimeBucket& b : list) {
        if (b.count <= 0 || !bump(buckets, b.key, b.count)) return false;
        ++used;
        if (__builtin_add_overflow(total, b.count, &total)) return false;
    }
    return total == n && (n == 0 || !(hi < lo));
}

std::array<int64_t, TIME_HISTOGRAM_BINS> TimeSpan::histogram() const {
    std::array<int64_t, TIME_HISTOGRAM_BINS> bins{};
    if (count == 0) return bins;
    const double lo = static_cast<double>(min.seconds);
    const double width = static_cast<double>(max.seconds) - lo;
    for (const TimeBucket& b : buckets) {
        if (b.count == 0) continue;
        int bin = 0;
        if (width > 0) {
            const double start = level >= 63 ? lo : static_cast<double>(b.key) * static_cast<double>(int64_t{1} << level);
            const double position = (std::max(start, lo) - lo) / width * TIME_HISTOGRAM_BINS;
            bin = std::min(TIME_HISTOGRAM_BINS - 1, static_cast<int>(position));
        }
        bins[static_cast<size_t>(bin)] += b.count;
    }
    return bins;
}

int64_t TimeSpan::distinct_count() const noexcept {
    if (!track_distinct || distinct_full) return -1;
    return static_cast<int64_t>(distinct.size());
}

}  // namespace quarn

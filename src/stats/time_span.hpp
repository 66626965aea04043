// The instants of one reading of a column (dates, date-times, times of day or
// epoch numbers): how many, the earliest and the latest, their counts over
// time and, for Arrow columns, the exact distinct raw values.
//
// Contract:
// - add(at) counts one instant; merge(later) folds another span in. Every
//   figure is exact and independent of how the values were split: the count,
//   min and max plainly, the bucket counts because a span keeps its instants
//   at the finest bucket width 2^level seconds (level 0: one second) that
//   needs at most TIME_BUCKETS_MAX buckets, and both one pass and any merge
//   end at the smallest such level for the union of the instants.
// - The distinct set holds raw values while there are at most
//   TIME_DISTINCT_MAX of them; past that it is dropped and marked full (a
//   full side makes the merge full: its own values were already too many).
// - finalize's histogram has TIME_HISTOGRAM_BINS equal bins from min to max;
//   each bucket's count falls in the bin of its start (clamped to min), so a
//   bin is exact up to one bucket width at its edges.
// - add allocates only on the first instant and when the buckets grow; the
//   update loops take it per value of a column that reads as time.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "stats/calendar.hpp"
#include "stats/flat_set.hpp"

namespace quarn {

constexpr size_t TIME_BUCKETS_MAX = 512;
constexpr size_t TIME_DISTINCT_MAX = 100000;
constexpr int TIME_HISTOGRAM_BINS = 16;

struct TimeBucket {
    int64_t key = 0;    // start of the bucket in seconds >> level
    int64_t count = 0;
};

struct TimeSpan {
    int64_t count = 0;
    Instant min;
    Instant max;
    int level = 0;                     // bucket width 2^level seconds
    std::vector<TimeBucket> buckets;   // open-addressed table of 2 * TIME_BUCKETS_MAX slots while in use
    size_t used = 0;                   // buckets in use
    size_t last = 0;                   // slot of the bucket added to last (a hint: its key is checked)
    bool track_distinct = false;       // keeps the raw values (Arrow columns)
    bool distinct_full = false;        // more than TIME_DISTINCT_MAX distinct raw values
    FlatSet<int64_t> distinct;         // the raw values while not full

    void add(Instant at, int64_t times = 1);   // `times` instants at `at`
    void add_raw(int64_t raw);         // the raw value of an Arrow column, for the distinct count
    void merge(const TimeSpan& later);

    // The buckets in use, ascending by key.
    [[nodiscard]] std::vector<TimeBucket> sorted_buckets() const;
    // Rebuilds a span from its figures (the state codec): count, min, max,
    // level and the buckets; false when the buckets do not fit the level.
    [[nodiscard]] bool restore(int64_t n, Instant lo, Instant hi, int at_level, const std::vector<TimeBucket>& list);

    [[nodiscard]] std::array<int64_t, TIME_HISTOGRAM_BINS> histogram() const;
    // -1 when not tracked or full.
    [[nodiscard]] int64_t distinct_count() const noexcept;
};

}  // namespace quarn

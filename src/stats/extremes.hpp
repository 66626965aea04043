// The extremes of a column's numbers, and its exact 64-bit integers while
// every number arrived as an integer.
//
// Contract:
// - ValueRange: the smallest and largest number, each the first of its value
//   in row order (so -0.0 and 0.0 keep whichever came first). Merges to the
//   one-pass result for any split.
// - ExactIntegers: while is_pure_int64, the exact minimum and maximum of the
//   signed integers and their exact sum, which freezes at the first addition
//   that would overflow, in value order (an integer above INT64_MAX freezes
//   it too and leaves the extremes alone). The first finite double (any
//   number of a kDouble block) ends is_pure_int64 for good. Where a running
//   sum overflows depends on the split, so a frozen sum of a merge may differ
//   from one pass; everything else merges to the one-pass result.
// Nothing here allocates or throws.
#pragma once

#include <cstddef>
#include <cstdint>

#include "stats/column_block.hpp"

namespace quarn {

struct ValueRange {
    double min = 1.7976931348623157e308;    // smallest number; the largest double before any
    double max = -1.7976931348623157e308;   // largest number

    void update(const ColumnBlock& block) noexcept;
    // Takes `count` numbers given in place, in row order.
    void update(const double* values, size_t count) noexcept;
    // Takes the range of the rows that follow (ties keep this side's value).
    void merge(const ValueRange& later) noexcept;
};

struct ExactIntegers {
    bool is_pure_int64 = true;       // every number so far arrived as an integer
    int64_t min = INT64_MAX;         // smallest signed integer (while pure)
    int64_t max = INT64_MIN;         // largest signed integer (while pure)
    int64_t sum = 0;                 // exact sum, frozen at its last value on overflow
    bool sum_overflowed = false;     // an addition would have left the int64 range

    void update(const ColumnBlock& block) noexcept;
    // The integers of the rows that follow: combined while both sides are pure.
    void merge(const ExactIntegers& later) noexcept;
};

}  // namespace quarn

// Lengths of a column's text values (and of the list, map and binary values
// known by their lengths), in bytes.
//
// Contract: min, max, count and the sum of the lengths are exact (the sum is a
// double, exact below 2^53), so any split merges to the one-pass result and
// the published mean is the sum over the count, rounded once. Nothing here
// allocates or throws.
#pragma once

#include <cstdint>

#include "stats/column_block.hpp"

namespace quarn {

struct LengthFigures {
    int64_t min = 0;     // shortest, bytes
    int64_t max = 0;     // longest, bytes
    double mean = 0.0;   // mean length, bytes
};

struct TextLengths {
    int64_t count = 0;          // values whose lengths are summed
    double sum = 0.0;           // sum of their lengths
    int64_t min = INT64_MAX;    // shortest length seen
    int64_t max = 0;            // longest length seen

    // kText blocks: the texts' lengths; kLength blocks: the lengths (a
    // negative one counts as 0). Other forms have no lengths.
    void update(const ColumnBlock& block) noexcept;
    void merge(const TextLengths& later) noexcept;
    // Whether a length was seen (a count alone, of values without lengths, is not one).
    [[nodiscard]] bool seen() const noexcept { return min <= max; }
    [[nodiscard]] LengthFigures finalize() const noexcept;
};

}  // namespace quarn

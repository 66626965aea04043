// The distribution of one column's values, for comparing two states: every
// value with its count while the exact sets count them all, else what the
// sketches past them keep.
//
// Contract:
// - int, float and bool columns: `numbers` ascending, finite, each with its
//   weight. Exact (the counts of the exact set) while it counts every value;
//   else the quantile sketch's weighted values, whose ranks are within
//   `rank_error` (a fraction of the count) of the true ones.
// - str columns and datetime columns read as text: `texts`, each with its
//   weight. Exact while the text set counts every value; else the frequent
//   texts of their summary, whose counts fall short by at most `count_error`.
// - Other columns (lists, maps, binary values, Arrow dates and times): empty.
// - `total` counts every value of the column the distribution describes.
//   The weights add up to it, but for the frequent texts of a summary.
// - With `among`, the texts are those of `among`, in its order, each with
//   its count (0 when not counted): a lookup that copies no other text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "stats/distinct_values.hpp"

namespace quarn {

struct ValueDistribution {
    enum class Kind : uint8_t { kNone, kNumbers, kTexts };
    Kind kind = Kind::kNone;         // which of numbers and texts holds the values
    std::vector<double> numbers;     // int, float and bool columns: ascending
    std::vector<std::string> texts;  // str and datetime columns: in no particular order
    std::vector<uint64_t> weights;   // the count of each value, numbers or texts
    uint64_t total = 0;              // every value counted
    bool exact = false;
    double rank_error = 0.0;         // numbers past the exact set: the sketch's normalized rank error
    uint64_t count_error = 0;        // texts past the exact set: the most a count falls short
};

// `pure`: the column is pure int64 (its integers are in the integer sets).
// `among`: the texts to look up (all when null); numbers ignore it.
[[nodiscard]] ValueDistribution value_distribution(const DistinctValues& distinct, int32_t type, bool pure,
                                                   const std::vector<std::string>* among = nullptr);

}  // namespace quarn

// What a column publishes about the frequencies and quantiles of its values.
//
// Contract:
// - Exact while the exact set of the column's values counts them all (the
//   sketches past it are empty); else from the sketches, labelled so, with
//   their bounds.
// - Frequencies: str columns and datetime columns of texts by their texts;
//   int, float and bool columns by their numbers (an int column's values in
//   decimal text too). Datetime columns of numbers (Arrow dates and times),
//   lists, maps and binary values have none.
// - Quantiles: int and float columns only, the lower of the two middle
//   values at each level (numpy's method 'lower'); bool columns have none
//   (their frequencies say all), nor have datetime columns.
// - The histogram over [lo, hi] in the bins of BinRule: from the counts when
//   exact, from the quantile sketch's weighted values otherwise (number
//   columns); `source` empty when neither applies.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "results/records.hpp"
#include "stats/distinct_values.hpp"

namespace quarn {

constexpr size_t FREQUENT_VALUES_SHOWN = 10;

struct FrequencyFigures {
    std::vector<FrequentValue> frequent;
    bool frequent_exact = false;
    int64_t frequent_error = 0;
    int64_t singletons = -1;
    std::vector<ColumnValue> quantiles;
    bool quantiles_exact = false;
    double rank_error = 0.0;
    std::array<int64_t, kHistogramBins> histogram{};
    std::string histogram_source;
};

[[nodiscard]] FrequencyFigures value_frequencies(const DistinctValues& distinct, int32_t type, bool pure, double lo,
                                                 double hi);

}  // namespace quarn

// Turning a merged column state into its published ColumnProfile.
#pragma once

#include <cstddef>

#include "profile/table_source.hpp"
#include "results/records.hpp"
#include "stats/column_state.hpp"

namespace quarn {

constexpr size_t PUBLISHED_VALUES_MAX = 100;   // listed values kept when a listing is cut

// The profile of one column: the counters, the sketch estimate (never above
// the count of values) and unique_pct, the moments and extremes (int, float,
// bool), the exact integers (when pure), the text lengths (str, datetime,
// list, map, binary, when lengths were seen), the three flags (decided from
// the sketch estimate before the exact listing replaces it), the histogram
// (int, float), the exact listing (int, float, str, datetime) and the
// unsupported format, and what the values mean (text_meanings.hpp). The
// source decides the few rules that differ.
[[nodiscard]] ColumnProfile profile_column(const ColumnState& column, SourceKind source);

}  // namespace quarn

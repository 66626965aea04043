// Turns a merged, finalized column (accumulator + sketch) into its published
// ColumnProfile; shared by the delimited-text assembly and the Arrow finalize.
#pragma once

#include <string>
#include <string_view>

#include "results/records.hpp"
#include "stats/cardinality_sketch.hpp"
#include "stats/column_accumulator.hpp"

namespace quarn {

// Where the column came from; decides the few rules that differ.
enum class ColumnSource {
    // Delimited text: mismatch counts published; the listing includes integers
    // above INT64_MAX; int and float listings cut to 100 values, str and
    // datetime listings published whole.
    kDelimitedText,
    // Arrow batches: type_mismatch_count / type_mismatch_pct stay 0; every
    // listing is cut to 100 values; integers above INT64_MAX are listed as on
    // the delimited-text path. The caller adds the column's unsupported format to
    // unsupported_types itself.
    kArrow,
};

constexpr size_t PUBLISHED_VALUES_MAX = 100;   // listed values kept when a listing is cut

// Builds the profile of one column from its merged and finalized accumulator
// and merged sketch: the counters, the sketch estimate and unique_pct, the
// moments and extremes (int, float, bool), exact integers (when pure), text
// lengths (str, datetime, when texts were seen), the three flags (decided from
// the sketch estimate before the exact listing replaces it), the histogram
// (int, float) and the exact listing (int, float, str, datetime).
[[nodiscard]] ColumnProfile build_column_profile(const ColumnAccumulator& acc, const CardinalitySketch& sketch,
                                                 ColumnSource source);

}  // namespace quarn

#include "stats/column_assembly.hpp"

#include <algorithm>
#include <utility>

namespace quarn {

namespace {

double percent_of(int64_t part, int64_t whole) {
    return whole > 0 ? static_cast<double>(part) * 100.0 / static_cast<double>(whole) : 0.0;
}

// Publishes an exact listing: it replaces the sketch-based count, and for
// int and float columns the percentage too.
void publish_listing(ColumnProfile& profile, DistinctListing listing, const ColumnAccumulator& acc,
                     ColumnSource source) {
    if (!listing.available) return;  // unique_exact -1, no values, sketch-based counts stay
    const bool quantity = is_quantity_type(acc.type);
    profile.exact_unique_valid = true;
    profile.unique_exact = listing.exact_count;
    profile.unique_approx = listing.exact_count;
    if (quantity) profile.unique_pct = percent_of(listing.exact_count, acc.valid_count);
    const bool cut = quantity || source == ColumnSource::kArrow;
    if (cut && listing.values.size() > PUBLISHED_VALUES_MAX) listing.values.resize(PUBLISHED_VALUES_MAX);
    profile.top_values = std::move(listing.values);
}

}  // namespace

ColumnProfile build_column_profile(const ColumnAccumulator& acc, const CardinalitySketch& sketch,
                                   ColumnSource source) {
    ColumnProfile p;
    const bool arrow = source == ColumnSource::kArrow;

    // Unconditional fields.
    p.name = acc.name;
    p.type_str = type_name(acc.type);
    p.total_count = acc.total_count;
    p.null_count = acc.null_count;
    p.non_null_count = acc.valid_count;
    p.valid_count = acc.valid_count;
    p.null_pct = acc.null_pct;
    if (!arrow) {
        p.type_mismatch_count = acc.type_mismatch_count;
        p.type_mismatch_pct = acc.type_mismatch_pct;
    }
    p.missing_count = arrow ? acc.null_count : acc.missing_count;
    p.invalid_count = acc.invalid_count;
    p.parse_error_count = acc.parse_error_count;
    // An estimate above the count of values would be plainly wrong.
    p.unique_approx = std::min(sketch.estimate(), acc.valid_count);
    p.unique_pct = percent_of(p.unique_approx, acc.valid_count);

    // Numeric statistics.
    if (is_numeric_type(acc.type)) {
        p.mean = acc.final_mean;
        p.stddev = acc.stddev;
        p.variance = acc.variance;
        p.skewness = acc.skewness;
        p.kurtosis = acc.kurtosis;
        if (acc.valid_count > 0) {
            p.val_min = acc.val_min;
            p.val_max = acc.val_max;
            p.is_pure_int64 = acc.is_pure_int64;
            p.range = acc.val_max - acc.val_min;
            if (acc.is_pure_int64) {
                p.exact_int_min = acc.exact_int_min;
                p.exact_int_max = acc.exact_int_max;
                p.exact_int_sum = acc.exact_int_sum;
            }
        }
    }

    // Text lengths, only when texts were seen: Arrow dates and times arrive
    // as numbers and would otherwise publish the untouched initial INT64_MAX.
    const bool texts_seen = acc.min_str_len <= acc.max_str_len;
    if ((acc.type == kTypeStr || acc.type == kTypeDatetime || is_length_type(acc.type)) &&
        acc.valid_count > 0 && texts_seen) {
        p.min_str_len = acc.min_str_len;
        p.max_str_len = acc.max_str_len;
        p.mean_str_len = acc.mean_str_len;
    }

    // The flags describe the sketch-based figures, decided before the exact listing replaces them.
    p.has_high_nulls = p.null_pct > 20.0;
    // Lists and maps keep no distinct count, so nothing says they are constant.
    p.is_constant = p.unique_approx <= 1 && acc.type != kTypeList && acc.type != kTypeMap;
    p.is_high_cardinality = p.unique_pct > 90.0;

    if (is_quantity_type(acc.type)) p.histogram_bins = acc.histogram();

    if (acc.type == kTypeInt || acc.type == kTypeFloat || acc.type == kTypeStr || acc.type == kTypeDatetime) {
        publish_listing(p, acc.list_distinct(/*include_big_uints=*/true), acc, source);
    }
    return p;
}

}  // namespace quarn

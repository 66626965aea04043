#include "profile/column_profile.hpp"

#include <algorithm>
#include <utility>

#include "stats/value_frequencies.hpp"

namespace quarn {

namespace {

double percent_of(int64_t part, int64_t whole) {
    return whole > 0 ? static_cast<double>(part) * 100.0 / static_cast<double>(whole) : 0.0;
}

// Publishes an exact listing (already cut where the source says so): it
// replaces the sketch-based count, and for numeric columns the percentage too.
void publish_listing(ColumnProfile& profile, DistinctListing listing, int32_t type, int64_t values) {
    if (!listing.available) return;  // unique_exact -1, no values, sketch-based counts stay
    profile.exact_unique_valid = true;
    profile.unique_exact = listing.exact_count;
    profile.unique_approx = listing.exact_count;
    if (is_quantity_type(type)) profile.unique_pct = percent_of(listing.exact_count, values);
    profile.top_values = std::move(listing.values);
}

}  // namespace

ColumnProfile profile_column(const ColumnState& column, SourceKind source) {
    ColumnProfile p;
    const int32_t type = column.type;
    const CountFigures counts = column.counts.finalize();
    const bool pure = column.integers.is_pure_int64;

    // Unconditional fields.
    p.name = column.name;
    p.type_str = type_name(type);
    p.total_count = counts.total;
    p.null_count = counts.nulls;
    p.non_null_count = counts.values;
    p.valid_count = counts.values;
    p.null_pct = counts.null_pct;
    if (source != SourceKind::kArrow) {
        p.type_mismatch_count = counts.mismatches;
        p.type_mismatch_pct = counts.mismatch_pct;
    }
    p.missing_count = counts.nulls;
    p.invalid_count = counts.mismatches;
    p.parse_error_count = counts.wrong_width;
    // Listings of numbers, and every listing of Arrow input, are cut to their first values.
    const bool cut = is_quantity_type(type) || source == SourceKind::kArrow;
    DistinctFigures distinct = column.distinct.finalize(type, pure, cut ? PUBLISHED_VALUES_MAX : SIZE_MAX);
    // An estimate above the count of values would be plainly wrong.
    p.unique_approx = std::min(distinct.estimate, counts.values);
    p.unique_pct = percent_of(p.unique_approx, counts.values);
    if (!column.unsupported_format.empty()) p.unsupported_types.push_back(column.unsupported_format);

    // Numeric statistics.
    if (is_numeric_type(type)) {
        const MomentFigures moments = column.moments.finalize();
        p.mean = moments.mean;
        p.stddev = moments.stddev;
        p.variance = moments.variance;
        p.skewness = moments.skewness;
        p.kurtosis = moments.kurtosis;
        if (counts.values > 0) {
            p.val_min = column.range.min;
            p.val_max = column.range.max;
            p.is_pure_int64 = pure;
            p.range = column.range.max - column.range.min;
            if (pure) {
                p.exact_int_min = column.integers.min;
                p.exact_int_max = column.integers.max;
                p.exact_int_sum = column.integers.sum;
            }
        }
    }

    // Text lengths, only when lengths were seen: Arrow dates and times arrive
    // as numbers and would otherwise publish the untouched initial INT64_MAX.
    if ((type == kTypeStr || type == kTypeDatetime || is_length_type(type)) && counts.values > 0 &&
        column.lengths.seen()) {
        const LengthFigures lengths = column.lengths.finalize();
        p.min_str_len = lengths.min;
        p.max_str_len = lengths.max;
        p.mean_str_len = lengths.mean;
    }

    // The flags describe the sketch-based figures, decided before the exact listing replaces them.
    p.has_high_nulls = p.null_pct > 20.0;
    // Lists and maps keep no distinct count, so nothing says they are constant.
    p.is_constant = p.unique_approx <= 1 && type != kTypeList && type != kTypeMap;
    p.is_high_cardinality = p.unique_pct > 90.0;

    if (is_quantity_type(type)) {
        const bool any = counts.values > 0;
        p.histogram_bins = column.sample.histogram(any ? column.range.min : 0.0, any ? column.range.max : 0.0,
                                                   counts.values);
    }
    publish_listing(p, std::move(distinct.listing), type, counts.values);

    const bool any = counts.values > 0;
    FrequencyFigures frequencies =
        value_frequencies(column.distinct, type, pure, any ? column.range.min : 0.0, any ? column.range.max : 0.0);
    p.frequent_values = std::move(frequencies.frequent);
    p.frequent_values_exact = frequencies.frequent_exact;
    p.frequent_values_error = frequencies.frequent_error;
    p.singleton_count = frequencies.singletons;
    p.quantiles = std::move(frequencies.quantiles);
    p.quantiles_exact = frequencies.quantiles_exact;
    p.quantile_rank_error = frequencies.rank_error;
    // The reports' histogram: the counts, else the quantile sketch, else the sample's.
    if (!frequencies.histogram_source.empty()) {
        p.value_histogram = frequencies.histogram;
        p.value_histogram_source = std::move(frequencies.histogram_source);
    } else if (is_quantity_type(type) && any) {
        p.value_histogram = p.histogram_bins;
        p.value_histogram_source = "sample";
    }
    MeaningFigures meaning = column.all_meanings().finalize(type, counts.values);
    p.semantic_type = std::move(meaning.semantic_type);
    p.semantic_format = std::move(meaning.semantic_format);
    p.datetime_min = std::move(meaning.datetime_min);
    p.datetime_max = std::move(meaning.datetime_max);
    p.datetime_span_seconds = meaning.datetime_span_seconds;
    p.time_histogram = meaning.time_histogram;
    p.datetime_distinct_count = meaning.datetime_distinct_count;
    p.semantic_mismatch_count = meaning.semantic_mismatch_count;
    p.leading_trailing_space_count = meaning.leading_trailing_space_count;
    p.empty_count = meaning.empty_count;
    p.zero_count = meaning.zero_count;
    p.negative_count = meaning.negative_count;
    return p;
}

}  // namespace quarn

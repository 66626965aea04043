// Result records of a profile: plain values, copied and moved member-wise.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/column_type.hpp"

namespace quarn {

constexpr int kHistogramBins = 16;

// A value of a column: `text` for texts and the decimal form of integers
// (exact beyond 2^53), `number` for numbers.
struct ColumnValue {
    std::string text;
    double number = 0.0;
};

struct FrequentValue {
    ColumnValue value;
    int64_t count = 0;                      // exact, or an estimate at most frequent_values_error below it
};

// The percentiles every numeric column reports, in this order.
constexpr std::array<double, 7> kQuantileLevels = {0.01, 0.05, 0.25, 0.5, 0.75, 0.95, 0.99};

struct ColumnProfile {
    std::string name;                       // header text or Arrow field name
    std::string type_str;                   // name of the column type code
    int64_t total_count = 0;                // cells seen: values, nulls, mismatches, width errors
    int64_t null_count = 0;                 // cells recorded as null
    int64_t non_null_count = 0;             // cells that carried a value
    int64_t unique_approx = 0;              // sketch estimate, or the exact count when known
    double null_pct = 0.0;                  // null_count * 100 / total_count
    double unique_pct = 0.0;                // distinct * 100 / non_null_count
    int64_t type_mismatch_count = 0;        // cells whose text did not fit the type
    double type_mismatch_pct = 0.0;         // the same as a percentage
    int64_t valid_count = 0;                // == non_null_count
    int64_t missing_count = 0;              // == null_count
    int64_t invalid_count = 0;              // == type_mismatch_count
    int64_t parse_error_count = 0;          // records of the wrong width, once per column
    std::vector<std::string> unsupported_types;  // Arrow formats that could not be decoded
    double mean = 0.0;
    double stddev = 0.0;
    double variance = 0.0;
    double skewness = 0.0;
    double kurtosis = 0.0;
    double val_min = 0.0;
    double val_max = 0.0;
    bool is_pure_int64 = false;             // every value was an integer within int64
    int64_t exact_int_min = 0;
    int64_t exact_int_max = 0;
    int64_t exact_int_sum = 0;              // frozen at its last value on overflow
    double range = 0.0;                     // val_max - val_min
    int64_t min_str_len = 0;                // bytes
    int64_t max_str_len = 0;
    double mean_str_len = 0.0;
    bool has_high_nulls = false;            // null_pct > 20
    bool is_constant = false;               // sketch estimate < 2
    bool is_high_cardinality = false;       // sketch-based unique_pct > 90
    std::array<int64_t, kHistogramBins> histogram_bins{};  // 16 equal-width bins
    std::vector<std::string> top_values;    // sorted distinct texts, when tracked exactly
    int64_t unique_exact = -1;              // -1: no exact count
    bool exact_unique_valid = false;        // unique_exact and top_values are complete
    // Value frequencies: the most frequent values (at most 10, most frequent
    // first, ties in value order), exact or estimated.
    std::vector<FrequentValue> frequent_values;
    bool frequent_values_exact = false;
    int64_t frequent_values_error = 0;      // the most an estimated count falls short (0 when exact)
    int64_t singleton_count = -1;           // values seen once; -1 unless the counts are exact
    // Quantiles (int and float columns): one value per kQuantileLevels entry, or none.
    std::vector<ColumnValue> quantiles;
    bool quantiles_exact = false;
    double quantile_rank_error = 0.0;       // 0 when exact
    // The histogram the reports draw, from the best state at hand.
    std::array<int64_t, kHistogramBins> value_histogram{};
    std::string value_histogram_source;     // "counts", "sketch", "sample", or empty: none
    // What the values mean beside their type (text_meanings.hpp says how it is decided).
    std::string semantic_type;              // empty: none; else "date", "datetime", "time", "email", ...
    std::string semantic_format;            // readable format of the meaning, e.g. "DD/MM/YYYY"
    std::string datetime_min;               // ISO 8601 text of the earliest date or time; empty if none
    std::string datetime_max;               // ... and of the latest
    double datetime_span_seconds = 0.0;     // latest minus earliest, in seconds
    std::array<int64_t, 16> time_histogram{};  // counts over 16 equal time bins from min to max
    int64_t datetime_distinct_count = -1;   // exact distinct Arrow dates/times (<= 100000); -1 unknown
    int64_t semantic_mismatch_count = 0;    // non-null values that do not match the meaning
    int64_t leading_trailing_space_count = 0;  // texts starting or ending with whitespace
    int64_t empty_count = 0;                // empty texts (that are not nulls)
    int64_t zero_count = 0;                 // int and float values equal to 0
    int64_t negative_count = 0;             // int and float values below 0
};

// The column is numeric (int, float, bool): its moments and extremes apply.
[[nodiscard]] inline bool is_numeric(const ColumnProfile& column) noexcept {
    return is_numeric_type(type_from_name(column.type_str));
}

struct CorrelationResult {
    std::string col_a;
    std::string col_b;
    double r = 0.0;                         // Pearson coefficient
    std::string direction;                  // "positive" or "negative"
    std::string strength;                   // "very_strong", "strong", "moderate", "weak"
};

struct DatasetProfile {
    std::string file_path;
    std::string file_name;
    int64_t num_rows = 0;
    int64_t num_cols = 0;
    int64_t num_numeric = 0;                // int, float and bool columns
    int64_t num_string = 0;                 // all other columns
    double overall_null_pct = 0.0;          // total_null_cells * 100 / total_cells
    int64_t total_null_cells = 0;
    int64_t total_cells = 0;                // num_rows * num_cols
    double scan_time_ms = 0.0;
    bool is_sampled = false;
    std::vector<ColumnProfile> columns;
    std::vector<CorrelationResult> correlations;
    bool correlation_skipped = false;
    std::string delimiter;                  // the field delimiter of a text file; empty for Arrow input
    bool delimiter_sniffed = false;         // the delimiter was guessed from the file's first lines
    int64_t duplicate_rows = 0;             // rows that repeat an earlier row (all cells equal, nulls too)
    bool duplicate_rows_exact = true;       // duplicate_rows is a count, not a sampled estimate
    double duplicate_rows_bound = 0.0;      // three standard errors of the estimate; 0 when exact
    // Up to five (row, row it repeats), 1-based data row numbers, smallest first.
    std::vector<std::pair<int64_t, int64_t>> duplicate_row_examples;
};

}  // namespace quarn

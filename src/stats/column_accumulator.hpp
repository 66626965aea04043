// One-pass statistics of one column: cell counters, central moments up to the
// fourth, extremes, exact 64-bit integer minimum / maximum / sum, text
// lengths, a reservoir sample for the histogram, and the exact distinct sets.
//
// Contract:
// - A plain value record, filled by one thread. The owner sets `name` before
//   the first value and `type` no later than the first non-null value.
// - The add_* operations run once per cell: they allocate only for a new
//   distinct value (and while the 512-value sample is still growing), take no
//   lock and report nothing. NaN and infinite doubles count as nulls.
// - Invariants: total_count = null_count + type_mismatch_count + valid_count
//   + parse_error_count; missing_count == null_count; invalid_count ==
//   type_mismatch_count; while is_pure_int64 the double set is empty, after it
//   the integer sets are; an overflow flag is never cleared and its set stays
//   empty (its memory released); sample.size() <= SAMPLE_SIZE.
// - After all values: merge the other workers' accumulators of the column in
//   chunk order (merge), then finalize once, then read the fields, histogram()
//   and list_distinct(). A finalized accumulator is read-only.
// - Merging the accumulators of any split of a value sequence gives the same
//   counters, extremes, exact integers and distinct sets as one accumulator fed
//   the whole sequence, and the same moments up to rounding. (A frozen
//   exact_int_sum is the exception: where a running sum overflows depends on
//   the split, so the flag and the frozen value may differ.)
// The cardinality sketch lives beside the accumulator (CardinalitySketch).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/column_type.hpp"
#include "results/records.hpp"
#include "stats/column_state.hpp"
#include "stats/distinct_listing.hpp"
#include "stats/distinct_values.hpp"
#include "stats/flat_set.hpp"
#include "stats/sample.hpp"
#include "stats/value_hash.hpp"

namespace quarn {

class ColumnAccumulator {
public:
    std::string name;                      // column name, set by the owner
    int32_t type = kTypeUnknown;           // type the values were parsed under; merge may change it
    int64_t total_count = 0;               // every cell offered
    int64_t null_count = 0;                // null cells, NaN and infinities
    int64_t type_mismatch_count = 0;       // cells that did not parse as the type
    int64_t valid_count = 0;               // accepted values; the n of the moments
    int64_t missing_count = 0;             // == null_count
    int64_t invalid_count = 0;             // == type_mismatch_count
    int64_t parse_error_count = 0;         // cells of records of the wrong width
    double mean = 0.0;                     // running mean (M1)
    double m2 = 0.0;                       // sum of (x - mean)^2
    double val_min = 1.7976931348623157e308;   // smallest numeric value
    double val_max = -1.7976931348623157e308;  // largest numeric value
    double m3 = 0.0;                       // sum of (x - mean)^3
    double m4 = 0.0;                       // sum of (x - mean)^4
    int64_t min_str_len = INT64_MAX;       // shortest text, bytes
    int64_t max_str_len = 0;               // longest text, bytes
    double mean_str_len = 0.0;             // running mean text length, bytes
    double final_mean = 0.0;               // finalize: published mean
    double variance = 0.0;                 // finalize: m2 / (n - 1)
    double stddev = 0.0;                   // finalize: sqrt(variance)
    double skewness = 0.0;                 // finalize: adjusted Fisher-Pearson coefficient
    double kurtosis = 0.0;                 // finalize: sample excess kurtosis
    double null_pct = 0.0;                 // finalize: null_count * 100 / total_count
    double type_mismatch_pct = 0.0;        // finalize: type_mismatch_count * 100 / total_count
    std::vector<double> sample;            // reservoir of at most SAMPLE_SIZE numeric values
    uint64_t sample_rng = SAMPLE_RNG_SEED; // state of the sample's generator
    std::vector<std::string> small_strings;  // up to 64 distinct texts while string_set is empty
    StringSet string_set;                  // exact distinct texts
    bool strings_overflowed = false;       // string_set passed DISTINCT_CAP and was dropped
    DoubleSet double_set;                  // exact distinct doubles (once not pure)
    bool doubles_overflowed = false;       // double_set passed DISTINCT_CAP and was dropped
    bool is_pure_int64 = true;             // every numeric value so far arrived as an integer
    int64_t exact_int_sum = 0;             // exact sum of the integers, frozen on overflow
    bool exact_int_sum_overflowed = false; // an addition would have overflowed
    int64_t exact_int_min = INT64_MAX;     // smallest integer value
    int64_t exact_int_max = INT64_MIN;     // largest integer value
    IntSet int_set;                        // exact distinct signed integers (while pure)
    BigUintSet big_uint_set;               // exact distinct integers above INT64_MAX (while pure)
    bool ints_overflowed = false;          // the two integer sets together passed DISTINCT_CAP
    size_t exact_set_budget = SIZE_MAX;    // bytes all exact sets may hold together (a share of TABLE_SET_BYTE_BUDGET)

    // --- Cells -------------------------------------------------------------

    void add_null() noexcept {
        ++total_count;
        ++null_count;
        ++missing_count;
    }

    void add_type_mismatch() noexcept {
        ++total_count;
        ++type_mismatch_count;
        ++invalid_count;
    }

    // One column of a record whose field count differs from the column count.
    void add_parse_error() noexcept {
        ++total_count;
        ++parse_error_count;
    }

    // A signed integer value.
    void add_int(int64_t v) {
        ++total_count;
        ++valid_count;
        if (is_pure_int64) {
            if (v < exact_int_min) exact_int_min = v;
            if (v > exact_int_max) exact_int_max = v;
            if (!exact_int_sum_overflowed) {
                if ((v > 0 && exact_int_sum > INT64_MAX - v) || (v < 0 && exact_int_sum < INT64_MIN - v)) {
                    exact_int_sum_overflowed = true;  // frozen at its last value
                } else {
                    exact_int_sum += v;
                }
            }
            offer_int(v);
            add_numeric(static_cast<double>(v));
        } else {
            // Once the column holds doubles, an integer is tracked as one too,
            // so no distinct value goes missing from the exact set.
            const auto x = static_cast<double>(v);
            add_numeric(x);
            offer_double(x);
        }
    }

    // An integer value that may lie above INT64_MAX.
    void add_uint(uint64_t u) {
        if (u <= static_cast<uint64_t>(INT64_MAX)) {
            add_int(static_cast<int64_t>(u));
            return;
        }
        ++total_count;
        ++valid_count;
        const auto x = static_cast<double>(u);
        add_numeric(x);
        if (is_pure_int64) {
            exact_int_sum_overflowed = true;  // no int64 sum can hold it
            offer_big_uint(u);
        } else {
            offer_double(x);
        }
    }

    // A floating-point value; booleans arrive here as 1.0 and 0.0.
    void add_double(double x) { add_double_hashed(x, hash_number(x)); }

    // add_double with hash == hash_number(x), which the sketch needs as well.
    void add_double_hashed(double x, uint64_t hash) {
        if (!(x >= -1.7976931348623157e308 && x <= 1.7976931348623157e308)) {  // NaN or infinite
            add_null();
            return;
        }
        ++total_count;
        ++valid_count;
        if (is_pure_int64) leave_pure_int64();
        add_numeric(x);
        if (!doubles_overflowed && double_set.insert_hashed(x, hash) &&
            (double_set.size() > DISTINCT_CAP || over_set_budget())) {
            drop_double_set();
        }
    }

    // A text value (str and datetime columns). data may be null when length is 0.
    void add_string(const char* data, size_t length) { add_string_hashed(data, length, hash_bytes(data, length)); }

    // add_string with hash == hash_bytes(data, length), which the sketch needs as well.
    void add_string_hashed(const char* data, size_t length, uint64_t hash) {
        ++total_count;
        ++valid_count;
        const auto len = static_cast<int64_t>(length);
        if (len < min_str_len) min_str_len = len;
        if (len > max_str_len) max_str_len = len;
        mean_str_len += (static_cast<double>(len) - mean_str_len) / static_cast<double>(valid_count);
        offer_string_hashed(data, length, hash);
    }

    // A value known by its length only (list, map and binary values): counted
    // as a value, with the length in the text-length statistics.
    void add_length(int64_t length) noexcept {
        ++total_count;
        ++valid_count;
        if (length < min_str_len) min_str_len = length;
        if (length > max_str_len) max_str_len = length;
        mean_str_len += (static_cast<double>(length) - mean_str_len) / static_cast<double>(valid_count);
    }

    // Hints for a caller about to add a value: start loading the exact-set
    // slot it will probe. The hash is the one add_double_hashed /
    // add_string_hashed take; integers are hashed here.
    void prefetch_double(uint64_t hash) const noexcept {
        if (!doubles_overflowed) double_set.prefetch(hash);
    }
    void prefetch_int(int64_t v) const noexcept {
        if (!ints_overflowed) int_set.prefetch(IntSet::hash_of(v));
    }
    void prefetch_string(uint64_t hash) const noexcept {
        if (!strings_overflowed && !string_set.empty()) string_set.prefetch(hash);
    }

    // --- Exact distinct tracking --------------------------------------------

    void offer_string(const char* data, size_t length) {
        offer_string_hashed(data, length, hash_bytes(data, length));
    }

    // offer_string with hash == hash_bytes(data, length).
    void offer_string_hashed(const char* data, size_t length, uint64_t hash) {
        if (strings_overflowed) return;
        const std::string_view s = length == 0 ? std::string_view() : std::string_view(data, length);
        if (string_set.empty()) {
            // PERF NOTE: low-cardinality text columns stay in this linear scan
            // and never hash; a repeat of the 64 kept texts does not flush them.
            for (const std::string& t : small_strings) {
                if (t.size() == s.size() && (s.empty() || std::memcmp(t.data(), s.data(), s.size()) == 0)) return;
            }
            if (small_strings.size() < SMALL_STRINGS_MAX) {
                small_strings.emplace_back(s);
                if (over_text_budget()) drop_string_set();
                return;
            }
            flush_small_strings();
        }
        if (string_set.insert_hashed(s, hash) && (string_set.size() > DISTINCT_CAP || over_text_budget())) {
            drop_string_set();
        }
    }

    void offer_double(double x) {
        if (doubles_overflowed) return;
        if (double_set.insert(x) && (double_set.size() > DISTINCT_CAP || over_set_budget())) drop_double_set();
    }

    void offer_int(int64_t v) {
        if (ints_overflowed) return;
        if (int_set.insert(v) && (int_set.size() + big_uint_set.size() > DISTINCT_CAP || over_set_budget())) {
            drop_integer_sets();
        }
    }

    // u must lie above INT64_MAX.
    void offer_big_uint(uint64_t u) {
        if (ints_overflowed) return;
        if (big_uint_set.insert(u) && (int_set.size() + big_uint_set.size() > DISTINCT_CAP || over_set_budget())) {
            drop_integer_sets();
        }
    }

    // Bytes held by the exact sets together: slots and texts (small_strings
    // only while string_set is empty, so its bytes are summed only then).
    [[nodiscard]] size_t exact_set_bytes() const noexcept {
        size_t bytes = string_set.footprint() + double_set.footprint() + int_set.footprint() + big_uint_set.footprint();
        for (const std::string& t : small_strings) bytes += t.size();
        return bytes;
    }
    [[nodiscard]] bool over_set_budget() const noexcept { return exact_set_bytes() > exact_set_budget; }
    [[nodiscard]] bool over_text_budget() const noexcept {
        size_t text = string_set.text_bytes();
        for (const std::string& t : small_strings) text += t.size();
        return text > TEXT_SET_BYTE_CAP || over_set_budget();
    }

    // Clears is_pure_int64 and moves the integer sets into double_set (as
    // doubles, with the cap); integers beyond 2^53 may merge into one double.
    void leave_pure_int64();

    // Moves small_strings into string_set and releases the list.
    void flush_small_strings();

    // Folds other's exact distinct state into this one; other is only read.
    void merge_distinct(const ColumnAccumulator& other);

    // Exact distinct values by `type`, sorted byte-wise; call after finalize.
    // str: the texts. datetime: the texts; not available when the column
    // received numbers instead of texts (Arrow dates and times). int / float:
    // from double_set when not pure (int columns print integers, float
    // columns "%f"), else from the integer sets (big unsigned ones only when
    // include_big_uints). bool and unknown: not available.
    [[nodiscard]] DistinctListing list_distinct(bool include_big_uints) const;

    // --- Merge and finalize -------------------------------------------------

    // Folds the accumulator of the same column from a later chunk into this
    // one; other is only read. Exact for counters, extremes, exact integers
    // and distinct sets; moments by the pairwise formulas; the sample is a
    // random draw driven by this accumulator's sample_rng.
    void merge(const ColumnAccumulator& other);

    // Publishes final_mean, variance, stddev, skewness, kurtosis, null_pct and
    // type_mismatch_pct, and flushes small_strings. Call once, after the last merge.
    void finalize();

    // 16 equal-width bins over [val_min, val_max] counting the sample; a
    // column of equal values puts valid_count into bin 0. For int and float
    // columns, after finalize.
    [[nodiscard]] std::array<int64_t, kHistogramBins> histogram() const;

private:
    // Extremes, moments and sample for one accepted numeric value.
    void add_numeric(double x) {
        if (x < val_min) val_min = x;
        if (x > val_max) val_max = x;
        // Welford, extended to the third and fourth moments (Terriberry);
        // m4 and m3 use m2 and m3 as they stood before this value.
        const double n = static_cast<double>(valid_count);
        const double delta = x - mean;
        const double delta_n = delta / n;
        const double new_mean = mean + delta_n;
        const double term1 = delta * (x - new_mean);
        const double delta_n2 = delta_n * delta_n;
        m4 += term1 * delta_n2 * (n * n - 3.0 * n + 3.0) + 6.0 * delta_n2 * m2 - 4.0 * delta_n * m3;
        m3 += term1 * delta_n * (n - 2.0) - 3.0 * delta_n * m2;
        m2 += term1;
        mean = new_mean;
        add_to_sample(x);
    }

    // Reservoir step: fill to SAMPLE_SIZE, then keep x with probability
    // 512 / n in a slot chosen by the same 32-bit draw.
    void add_to_sample(double x) {
        if (sample.size() < SAMPLE_SIZE) {
            sample.push_back(x);
            return;
        }
        sample_rng = pcg32_step(sample_rng);
        const auto r = static_cast<uint32_t>(sample_rng >> 32);
        const auto k = static_cast<uint32_t>(valid_count);
        const uint32_t j = k == 0 ? r : r % k;
        if (j < SAMPLE_SIZE) sample[r % SAMPLE_SIZE] = x;
    }

    // Cold paths: a set passed the cap; set the flag and release the memory.
    void drop_string_set() noexcept;
    void drop_double_set() noexcept;
    void drop_integer_sets() noexcept;
};

}  // namespace quarn

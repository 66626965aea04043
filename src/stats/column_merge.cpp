// ColumnAccumulator::merge, finalize and histogram.
#include <algorithm>
#include <cmath>
#include <utility>

#include "stats/column_accumulator.hpp"

namespace quarn {

namespace {

bool is_int_or_float(int32_t type) { return type == kTypeInt || type == kTypeFloat; }
bool is_text_type(int32_t type) { return type == kTypeStr || type == kTypeDatetime; }

// Fisher-Yates from the end, drawing from the receiver's generator.
void shuffle(std::vector<double>& values, uint64_t& rng) {
    for (size_t i = values.size(); i-- > 1;) {
        rng = pcg32_step(rng);
        const uint64_t j = (rng >> 32) % static_cast<uint64_t>(i + 1);
        std::swap(values[i], values[j]);
    }
}

// Merges reservoir b (weight nb) into reservoir a (weight na): both shuffled,
// then SAMPLE_SIZE slots split between them by 512 Bernoulli draws with
// p = na / (na + nb), so each side keeps a share proportional to its values.
void merge_samples(std::vector<double>& a, const std::vector<double>& b, int64_t na, int64_t nb, uint64_t& rng) {
    if (b.empty()) return;
    if (a.empty()) {
        a = b;
        return;
    }
    if (a.size() + b.size() <= SAMPLE_SIZE) {
        a.insert(a.end(), b.begin(), b.end());
        return;
    }
    shuffle(a, rng);
    std::vector<double> shuffled_b = b;
    shuffle(shuffled_b, rng);
    const double p = static_cast<double>(na) / static_cast<double>(std::max<int64_t>(na + nb, 1));
    size_t k = 0;
    for (size_t draw = 0; draw < SAMPLE_SIZE; ++draw) {
        rng = pcg32_step(rng);
        const double u = static_cast<double>(rng >> 11) * 0x1.0p-53;
        if (u < p) ++k;
    }
    size_t take_a = std::min(a.size(), k);
    size_t take_b = SAMPLE_SIZE - take_a;
    if (shuffled_b.size() < take_b) {
        take_b = shuffled_b.size();
        take_a = std::min(a.size(), SAMPLE_SIZE - take_b);
    }
    a.resize(take_a);
    a.insert(a.end(), shuffled_b.begin(), shuffled_b.begin() + static_cast<std::ptrdiff_t>(take_b));
}

bool sum_would_overflow(int64_t sum, int64_t v) {
    return (v > 0 && sum > INT64_MAX - v) || (v < 0 && sum < INT64_MIN - v);
}

}  // namespace

void ColumnAccumulator::merge(const ColumnAccumulator& other) {
    // Merged columns hold the values of both, so they hold both byte budgets.
    exact_set_budget = other.exact_set_budget > SIZE_MAX - exact_set_budget ? SIZE_MAX
                                                                             : exact_set_budget + other.exact_set_budget;
    if (other.total_count == 0) return;
    const int32_t t = type;
    const int64_t b = valid_count;
    const int64_t c = other.valid_count;

    const int32_t merged = type_priority(other.type) > type_priority(t) ? other.type : t;
    type = merged;

    // Values accepted as text or booleans in a column that ends up numeric become mismatches.
    int64_t h = 0;
    int64_t l = 0;
    if (is_int_or_float(merged)) {
        if (t > kTypeFloat) h = b;
        if (other.type > kTypeFloat) l = c;
    }

    total_count += other.total_count;
    null_count += other.null_count;
    missing_count += other.missing_count;
    parse_error_count += other.parse_error_count;
    type_mismatch_count += other.type_mismatch_count + h + l;
    invalid_count += other.invalid_count + h + l;
    valid_count = b + c - h - l;

    // Weights of the two sides' numeric state (moments, extremes, sample).
    int64_t na = is_int_or_float(t) ? b : 0;
    int64_t nb = is_int_or_float(other.type) ? c : 0;
    if (merged == kTypeBool) {
        if (t == kTypeBool) na = b;
        if (other.type == kTypeBool) nb = c;
    }

    if (is_pure_int64 && other.is_pure_int64 && nb >= 1) {
        if (na > 0) {
            exact_int_min = std::min(exact_int_min, other.exact_int_min);
            exact_int_max = std::max(exact_int_max, other.exact_int_max);
        } else {
            exact_int_min = other.exact_int_min;
            exact_int_max = other.exact_int_max;
        }
        if (exact_int_sum_overflowed || other.exact_int_sum_overflowed) {
            exact_int_sum_overflowed = true;
        } else if (sum_would_overflow(exact_int_sum, other.exact_int_sum)) {
            exact_int_sum_overflowed = true;
        } else {
            exact_int_sum += other.exact_int_sum;
        }
    }
    if (nb > 0) {
        if (na > 0) {
            val_min = std::min(val_min, other.val_min);
            val_max = std::max(val_max, other.val_max);
        } else {
            val_min = other.val_min;
            val_max = other.val_max;
        }
    }

    if (c > 0 && (is_text_type(other.type) || is_text_type(merged))) {
        if (b > 0) {
            min_str_len = std::min(min_str_len, other.min_str_len);
            max_str_len = std::max(max_str_len, other.max_str_len);
            mean_str_len = mean_str_len + static_cast<double>(c) * (other.mean_str_len - mean_str_len) /
                                              static_cast<double>(c + b);
        } else {
            min_str_len = other.min_str_len;
            max_str_len = other.max_str_len;
            mean_str_len = other.mean_str_len;
        }
    }

    merge_distinct(other);

    // Sample values of a side whose values just became mismatches are not
    // values of the column any more: they leave the sample, as they left the
    // extremes and the moments, so the histogram counts only valid values.
    static const std::vector<double> kNoValues;
    if (h > 0) sample.clear();
    merge_samples(sample, l > 0 ? kNoValues : other.sample, na, nb, sample_rng);

    // Pairwise combination of central moments (Chan et al.; Pebay 2008 for m3, m4).
    if (na == 0) {
        mean = other.mean;
        m2 = other.m2;
        m3 = other.m3;
        m4 = other.m4;
    } else if (nb != 0) {
        const double n_a = static_cast<double>(na);
        const double n_b = static_cast<double>(nb);
        const double n = n_a + n_b;
        const double delta = other.mean - mean;
        const double delta2 = delta * delta;
        const double new_mean = mean + n_b * delta / n;
        const double new_m2 = m2 + other.m2 + delta2 * n_a * n_b / n;
        const double new_m3 = m3 + other.m3 + delta2 * delta * n_a * n_b * (n_a - n_b) / (n * n) +
                              3.0 * delta * (n_a * other.m2 - n_b * m2) / n;
        const double new_m4 = m4 + other.m4 +
                              delta2 * delta2 * n_a * n_b * (n_a * n_a - n_a * n_b + n_b * n_b) / (n * n * n) +
                              6.0 * delta2 * (n_a * n_a * other.m2 + n_b * n_b * m2) / (n * n) +
                              4.0 * delta * (n_a * other.m3 - n_b * m3) / n;
        mean = new_mean;
        m2 = new_m2;
        m3 = new_m3;
        m4 = new_m4;
    }
}

void ColumnAccumulator::finalize() {
    flush_small_strings();
    if (total_count > 0) {
        null_pct = static_cast<double>(null_count) * 100.0 / static_cast<double>(total_count);
        type_mismatch_pct = static_cast<double>(type_mismatch_count) * 100.0 / static_cast<double>(total_count);
    }
    if (valid_count <= 0) return;
    const double n = static_cast<double>(valid_count);
    final_mean = mean;
    if (valid_count == 1) return;
    variance = m2 / (n - 1.0);
    stddev = std::sqrt(variance);
    if (valid_count == 2 || !(stddev > 1e-10)) return;
    skewness = n / ((n - 1.0) * (n - 2.0)) * m3 / (stddev * stddev * stddev);
    if (valid_count == 3) return;
    kurtosis = (n + 1.0) * n / ((n - 1.0) * (n - 2.0) * (n - 3.0)) * m4 / (variance * variance) -
               3.0 * (n - 1.0) * (n - 1.0) / ((n - 2.0) * (n - 3.0));
}

std::array<int64_t, kHistogramBins> ColumnAccumulator::histogram() const {
    std::array<int64_t, kHistogramBins> bins{};
    const double lo = valid_count > 0 ? val_min : 0.0;
    const double hi = valid_count > 0 ? val_max : 0.0;
    if (!sample.empty() && lo < hi) {
        // A span beyond the double range (e.g. -1e308 .. 1e308) is measured on
        // halved values, which gives the same ratios without infinities.
        const double scale = std::isfinite(hi - lo) ? 1.0 : 0.5;
        const double base = lo * scale;
        const double span = hi * scale - base;
        for (const double x : sample) {
            const double position = (x * scale - base) / span * static_cast<double>(kHistogramBins);
            int bin = 0;
            if (position >= kHistogramBins - 1) {
                bin = kHistogramBins - 1;
            } else if (position > 0) {
                bin = static_cast<int>(position);  // truncated toward zero
            }
            ++bins[static_cast<size_t>(bin)];
        }
    } else if (lo == hi && valid_count > 0) {
        bins[0] = valid_count;
    }
    return bins;
}

}  // namespace quarn

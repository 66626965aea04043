/*
 * Decides whether a table's pairwise correlation is worth computing and turns the pair records
 * into a sorted list of notable results. The width rule is applied twice, on the type hints before
 * the chunk phase and on the final numeric count, because the two can disagree; skip_pairs carries
 * the first answer to the second.
 */
#include "correlation/correlation_report.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace quarn {

namespace {

bool verbose() { return std::getenv("QUARN_VERBOSE") != nullptr; }

// Bool columns count as numeric for the width rule but are never reported.
bool reportable(const ColumnProfile& column) { return is_quantity_type(type_from_name(column.type_str)); }

// Compared with |r|, so -0.5 is reported as well; it is also where "moderate" starts, so "weak"
// never reaches the results.
constexpr double kReportThreshold = 0.5;

}  // namespace

bool pre_skip_pairs(const std::vector<int32_t>& type_hints, bool correlate) {
    const size_t numeric = static_cast<size_t>(std::count_if(type_hints.begin(), type_hints.end(), is_numeric_type));
    if (correlate || numeric <= CORRELATION_COLUMN_LIMIT) return false;
    if (verbose()) {
        std::fprintf(stderr,
                     "[quarn info] %zu numeric columns: pre-skipping correlation (too wide). "
                     "Pass correlate=True to force.\n",
                     numeric);
    }
    return true;
}

std::vector<CorrelationResult> report_correlations(const std::vector<PairAccumulator>& pairs,
                                                   const std::vector<ColumnProfile>& columns) {
    std::vector<CorrelationResult> results;
    const uint64_t n = columns.size();
    // pair_index is valid only for a full list, such as 6 records for 4 columns; otherwise the
    // loop could read past the end.
    if (pairs.empty() || pairs.size() != pair_count(n)) return results;
    for (uint64_t i = 0; i < n; ++i) {
        // Skipped columns still count in i, j and n, because the pair list has records for them
        // too.
        if (!reportable(columns[i])) continue;
        for (uint64_t j = i + 1; j < n; ++j) {
            if (!reportable(columns[j])) continue;
            const PairAccumulator& pair = pairs[pair_index(i, j, n)];
            if (pair.count < 2) continue;
            const double r = correlation_coefficient(pair);
            // NaN needs its own test: it is not below the threshold, and it would break the
            // ordering the sort relies on.
            if (std::isnan(r) || std::fabs(r) < kReportThreshold) continue;
            results.push_back(CorrelationResult{columns[i].name, columns[j].name, r,
                                                r > 0 ? "positive" : "negative", strength_class(r)});
        }
    }
    std::stable_sort(results.begin(), results.end(), [](const CorrelationResult& a, const CorrelationResult& b) {
        return std::fabs(a.r) > std::fabs(b.r);
    });
    return results;
}

void correlation_step(DatasetProfile& profile, const std::vector<PairAccumulator>& pairs, bool correlate,
                      bool skip_pairs) {
    const auto num_numeric = static_cast<size_t>(profile.num_numeric);
    if (correlate || (num_numeric <= CORRELATION_COLUMN_LIMIT && !skip_pairs)) {
        profile.correlations = report_correlations(pairs, profile.columns);
        return;
    }
    // Also reached with 50 or fewer numeric columns when skip_pairs is set; no message is written
    // then.
    profile.correlation_skipped = true;
    if (num_numeric > CORRELATION_COLUMN_LIMIT) {
        std::fprintf(stderr,
                     "[quarn info] %zu numeric columns exceeds threshold (%zu). Skipping correlation. "
                     "Pass correlate=True to force.\n",
                     num_numeric, CORRELATION_COLUMN_LIMIT);
    }
}

}  // namespace quarn

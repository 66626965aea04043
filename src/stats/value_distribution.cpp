#include "stats/value_distribution.hpp"

#include <algorithm>
#include <utility>

#include "common/column_type.hpp"
#include "stats/block_values.hpp"
#include "stats/quantile_sketch.hpp"

namespace quarn {

namespace {

// Sorted (number, count) pairs into the distribution, equal numbers (and
// integers that meet as doubles) combined, infinities and NaN left out.
void take_numbers(std::vector<std::pair<double, uint64_t>>& pairs, ValueDistribution& out) {
    std::sort(pairs.begin(), pairs.end());
    for (const auto& [x, count] : pairs) {
        if (!is_finite_number(x)) continue;
        if (!out.numbers.empty() && out.numbers.back() == x) {
            out.weights.back() += count;
        } else {
            out.numbers.push_back(x);
            out.weights.push_back(count);
        }
    }
}

void number_distribution(const DistinctValues& d, bool integers, ValueDistribution& out) {
    out.kind = ValueDistribution::Kind::kNumbers;
    const bool alive = integers ? !d.ints_overflowed : !d.doubles_overflowed;
    std::vector<std::pair<double, uint64_t>> pairs;
    if (alive && !d.beyond.has_numbers()) {
        out.exact = true;
        if (integers) {
            pairs.reserve(d.int_set.size() + d.big_uint_set.size());
            for (auto it = d.int_set.begin(); it != d.int_set.end(); ++it) {
                pairs.emplace_back(static_cast<double>(*it), it.count());
            }
            for (auto it = d.big_uint_set.begin(); it != d.big_uint_set.end(); ++it) {
                pairs.emplace_back(static_cast<double>(*it), it.count());
            }
        } else {
            pairs.reserve(d.double_set.size());
            for (auto it = d.double_set.begin(); it != d.double_set.end(); ++it) pairs.emplace_back(*it, it.count());
        }
    } else {
        pairs = d.beyond.quantiles.weighted();
        out.rank_error = QUANTILE_RANK_ERROR;
    }
    take_numbers(pairs, out);
}

void text_distribution(const DistinctValues& d, ValueDistribution& out) {
    out.kind = ValueDistribution::Kind::kTexts;
    if (!d.strings_overflowed && !d.beyond.has_texts()) {
        out.exact = true;
        out.texts = d.small_strings;
        out.weights = d.small_counts;
        for (auto it = d.string_set.begin(); it != d.string_set.end(); ++it) {
            out.texts.emplace_back(*it);
            out.weights.push_back(it.count());
        }
        return;
    }
    for (const FrequentItem& item : d.beyond.texts.items) {
        out.texts.push_back(item.text);
        out.weights.push_back(item.count);
    }
    out.count_error = d.beyond.texts.error;
}

}  // namespace

ValueDistribution value_distribution(const DistinctValues& distinct, int32_t type, bool pure) {
    ValueDistribution out;
    switch (type) {
        case kTypeInt:
        case kTypeFloat:
        case kTypeBool: number_distribution(distinct, pure && type != kTypeBool, out); break;
        case kTypeStr: text_distribution(distinct, out); break;
        case kTypeDatetime:
            if (!distinct.small_strings.empty() || !distinct.string_set.empty() || distinct.strings_overflowed) {
                text_distribution(distinct, out);
            }
            break;
        default: break;
    }
    return out;
}

}  // namespace quarn

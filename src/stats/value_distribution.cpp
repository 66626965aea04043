/*
 * Turns the distinct-value state of one column into parallel lists of values and weights, with a
 * total and an error bound. The column type picks the number path or the text path, and each path
 * reads the exact sets while they are complete, otherwise the summaries in `beyond`. Numbers are
 * gathered as pairs, then sorted and combined in one place, so the sets may be read in any order.
 * Texts go through a shared walk that either copies them all or only adds up the total and looks
 * up the requested ones.
 */
#include "stats/value_distribution.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

#include "common/column_type.hpp"
#include "stats/block_values.hpp"
#include "stats/quantile_sketch.hpp"
#include "stats/sort_keys.hpp"

namespace quarn {

namespace {

// Sorted (number, count) pairs into the distribution, equal numbers (and
// integers that meet as doubles) combined, infinities and NaN left out.
void take_numbers(std::vector<std::pair<double, uint64_t>>& pairs, ValueDistribution& out) {
    // Only the last number kept is compared below, so equal numbers must be adjacent. For example
    // 2^53 and 2^53 + 1 both become 9007199254740992.0; with counts 3 and 2 they leave one entry
    // of weight 5.
    sort_unless_sorted(pairs.begin(), pairs.end());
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
    // Only the overflow flag of the set about to be read matters.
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
    // Summed after the filtering, so infinities and NaN are missing from the total too and the
    // weights add up to it.
    for (const uint64_t w : out.weights) out.total += w;
}

// The texts with their counts into the distribution: every one, or only
// those of `among` (each looked up by `count_of`, so that a set of 100,000
// texts is not walked for a handful).
// `each` walks every text once, also to add up the total.
template <typename Each, typename CountOf>
void take_texts(const std::vector<std::string>* among, Each each, CountOf count_of, ValueDistribution& out) {
    each([&out, among](std::string_view text, uint64_t count) {
        out.total += count;
        if (among != nullptr) return;
        out.texts.emplace_back(text);
        out.weights.push_back(count);
    });
    if (among == nullptr) return;
    // With a counted 3 times, b once and `among` = {b, c}, the weights are 1 and 0 while the total
    // stays 4.
    out.texts = *among;
    out.weights.reserve(among->size());
    for (const std::string& text : *among) out.weights.push_back(count_of(text));
}

void text_distribution(const DistinctValues& d, const std::vector<std::string>* among, ValueDistribution& out) {
    out.kind = ValueDistribution::Kind::kTexts;
    if (!d.strings_overflowed && !d.beyond.has_texts()) {
        out.exact = true;
        auto each = [&d](auto take) {
            for (size_t k = 0; k < d.small_strings.size(); ++k) take(d.small_strings[k], d.small_counts[k]);
            for (auto it = d.string_set.begin(); it != d.string_set.end(); ++it) take(*it, it.count());
        };
        take_texts(among, each, [&d](std::string_view text) -> uint64_t {
            for (size_t k = 0; k < d.small_strings.size(); ++k) {
                if (d.small_strings[k] == text) return d.small_counts[k];
            }
            return d.string_set.count_of(text);
        }, out);
        return;
    }
    const std::vector<FrequentItem>& items = d.beyond.texts.items;
    auto each = [&items](auto take) {
        for (const FrequentItem& item : items) take(item.text, item.count);
    };
    // A 0 means the text is not among the kept items; it may still occur up to `count_error`
    // times.
    take_texts(among, each, [&items](std::string_view text) -> uint64_t {
        for (const FrequentItem& item : items) {
            if (item.text == text) return item.count;
        }
        return 0;
    }, out);
    // Must follow take_texts, which adds the kept counts to `total`; set earlier, they would be
    // counted on top.
    out.total = d.beyond.texts.total;  // the stream's, not what its kept items add up to
    out.count_error = d.beyond.texts.error;
}

}  // namespace

ValueDistribution value_distribution(const DistinctValues& distinct, int32_t type, bool pure,
                                     const std::vector<std::string>* among) {
    ValueDistribution out;
    switch (type) {
        case kTypeInt:
        case kTypeFloat:
        // Bools are read from the double set even when `pure` is true.
        case kTypeBool: number_distribution(distinct, pure && type != kTypeBool, out); break;
        case kTypeStr: text_distribution(distinct, among, out); break;
        case kTypeDatetime:
            // The overflow flag counts as having seen texts even if both containers are empty;
            // without any texts the result stays kNone.
            if (!distinct.small_strings.empty() || !distinct.string_set.empty() || distinct.strings_overflowed) {
                text_distribution(distinct, among, out);
            }
            break;
        default: break;
    }
    return out;
}

}  // namespace quarn

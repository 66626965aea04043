#include "stats/value_distribution.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_map>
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
    for (const uint64_t w : out.weights) out.total += w;
}

// Gathers texts with their counts: every one, or only those of `among`.
class TextTally {
public:
    TextTally(const std::vector<std::string>* among, ValueDistribution& out) : among_(among), out_(out) {
        if (among_ == nullptr) return;
        out_.texts = *among_;
        out_.weights.assign(among_->size(), 0);
        for (size_t i = 0; i < among_->size(); ++i) position_.emplace((*among_)[i], i);
    }
    void add(std::string_view text, uint64_t count) {
        out_.total += count;
        if (among_ == nullptr) {
            out_.texts.emplace_back(text);
            out_.weights.push_back(count);
            return;
        }
        const auto found = position_.find(text);
        if (found != position_.end()) out_.weights[found->second] += count;
    }

private:
    const std::vector<std::string>* among_;
    ValueDistribution& out_;
    std::unordered_map<std::string_view, size_t> position_;
};

void text_distribution(const DistinctValues& d, const std::vector<std::string>* among, ValueDistribution& out) {
    out.kind = ValueDistribution::Kind::kTexts;
    TextTally tally(among, out);
    if (!d.strings_overflowed && !d.beyond.has_texts()) {
        out.exact = true;
        for (size_t k = 0; k < d.small_strings.size(); ++k) tally.add(d.small_strings[k], d.small_counts[k]);
        for (auto it = d.string_set.begin(); it != d.string_set.end(); ++it) tally.add(*it, it.count());
        return;
    }
    for (const FrequentItem& item : d.beyond.texts.items) tally.add(item.text, item.count);
    out.total = d.beyond.texts.total;
    out.count_error = d.beyond.texts.error;
}

}  // namespace

ValueDistribution value_distribution(const DistinctValues& distinct, int32_t type, bool pure,
                                     const std::vector<std::string>* among) {
    ValueDistribution out;
    switch (type) {
        case kTypeInt:
        case kTypeFloat:
        case kTypeBool: number_distribution(distinct, pure && type != kTypeBool, out); break;
        case kTypeStr: text_distribution(distinct, among, out); break;
        case kTypeDatetime:
            if (!distinct.small_strings.empty() || !distinct.string_set.empty() || distinct.strings_overflowed) {
                text_distribution(distinct, among, out);
            }
            break;
        default: break;
    }
    return out;
}

}  // namespace quarn

#include "stats/value_frequencies.hpp"

#include <algorithm>
#include <utility>

#include "stats/histogram_bins.hpp"

namespace quarn {

namespace {

// A number with its count. The value: `number`, and for the integers of a
// pure column the exact integer (signed, or unsigned above INT64_MAX).
struct CountedNumber {
    double number = 0.0;
    uint64_t count = 0;
    uint64_t bits = 0;     // the integer's bits
    uint8_t integer = 0;   // 0 a double, 1 a signed integer, 2 an unsigned one
};

ColumnValue value_of(const CountedNumber& n, int32_t type) {
    ColumnValue v;
    v.number = n.number;
    if (n.integer == 1) {
        v.text = std::to_string(static_cast<int64_t>(n.bits));
    } else if (n.integer == 2) {
        v.text = std::to_string(n.bits);
    } else if (type == kTypeInt) {
        v.text = integer_text(n.number);
    }
    return v;
}

// The positions of the FREQUENT_VALUES_SHOWN most frequent entries, ties in
// position order (entries in ascending value order).
// PERF NOTE: only positions are ranked; no value is copied but those shown.
template <typename Entry>
std::vector<size_t> most_frequent(const std::vector<Entry>& sorted) {
    std::vector<size_t> order(sorted.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    const size_t shown = std::min(order.size(), FREQUENT_VALUES_SHOWN);
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(shown), order.end(),
                      [&sorted](size_t a, size_t b) {
                          return sorted[a].count != sorted[b].count ? sorted[a].count > sorted[b].count : a < b;
                      });
    order.resize(shown);
    return order;
}

template <typename Entry>
int64_t singletons_of(const std::vector<Entry>& all) {
    return std::count_if(all.begin(), all.end(), [](const Entry& e) { return e.count == 1; });
}

// Numbers sorted ascending with their counts: the frequent values, the quantiles (int, float) and the histogram.
void publish_numbers(const std::vector<CountedNumber>& sorted, int32_t type, double lo, double hi,
                     const char* source, FrequencyFigures& figures) {
    for (const size_t i : most_frequent(sorted)) {
        figures.frequent.push_back(FrequentValue{value_of(sorted[i], type), static_cast<int64_t>(sorted[i].count)});
    }
    if ((type != kTypeInt && type != kTypeFloat) || sorted.empty()) return;
    uint64_t n = 0;
    for (const CountedNumber& c : sorted) n += c.count;
    for (const double q : kQuantileLevels) {
        const uint64_t rank = quantile_rank(n, q);
        uint64_t below = 0;
        for (const CountedNumber& c : sorted) {
            below += c.count;
            if (below > rank) {
                figures.quantiles.push_back(value_of(c, type));
                break;
            }
        }
    }
    figures.histogram_source = source;
    if (!(lo < hi)) {
        figures.histogram[0] = static_cast<int64_t>(n);
        return;
    }
    const BinRule rule = BinRule::over(lo, hi);
    for (const CountedNumber& c : sorted) figures.histogram[static_cast<size_t>(rule.bin(c.number))] += static_cast<int64_t>(c.count);
}

struct CountedText {
    std::string_view text;
    uint64_t count = 0;
};

void text_frequencies(const DistinctValues& d, FrequencyFigures& figures) {
    std::vector<CountedText> all;
    if (!d.strings_overflowed && !d.beyond.has_texts()) {
        all.reserve(d.small_strings.size() + d.string_set.size());
        for (size_t k = 0; k < d.small_strings.size(); ++k) all.push_back({d.small_strings[k], d.small_counts[k]});
        for (auto it = d.string_set.begin(); it != d.string_set.end(); ++it) all.push_back({*it, it.count()});
        figures.frequent_exact = true;
        figures.singletons = singletons_of(all);
    } else {
        for (const FrequentItem& item : d.beyond.texts.items) all.push_back({item.text, item.count});
        figures.frequent_error = static_cast<int64_t>(d.beyond.texts.error);
    }
    // Ties in byte-wise text order (string_view compares as unsigned bytes).
    const size_t shown = std::min(all.size(), FREQUENT_VALUES_SHOWN);
    std::partial_sort(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(shown), all.end(),
                      [](const CountedText& a, const CountedText& b) {
                          return a.count != b.count ? a.count > b.count : a.text < b.text;
                      });
    for (size_t i = 0; i < shown; ++i) {
        figures.frequent.push_back(FrequentValue{{std::string(all[i].text), 0.0}, static_cast<int64_t>(all[i].count)});
    }
}

void number_frequencies(const DistinctValues& d, int32_t type, bool pure, double lo, double hi,
                        FrequencyFigures& figures) {
    const bool integers = pure && type != kTypeBool;
    const bool alive = integers ? !d.ints_overflowed : !d.doubles_overflowed;
    std::vector<CountedNumber> all;
    if (alive && !d.beyond.has_numbers()) {
        if (integers) {
            all.reserve(d.int_set.size() + d.big_uint_set.size());
            for (auto it = d.int_set.begin(); it != d.int_set.end(); ++it) {
                all.push_back({static_cast<double>(*it), it.count(), static_cast<uint64_t>(*it), 1});
            }
            std::sort(all.begin(), all.end(), [](const CountedNumber& a, const CountedNumber& b) {
                return static_cast<int64_t>(a.bits) < static_cast<int64_t>(b.bits);
            });
            const size_t signed_end = all.size();
            for (auto it = d.big_uint_set.begin(); it != d.big_uint_set.end(); ++it) {
                all.push_back({static_cast<double>(*it), it.count(), *it, 2});
            }
            std::sort(all.begin() + static_cast<std::ptrdiff_t>(signed_end), all.end(),
                      [](const CountedNumber& a, const CountedNumber& b) { return a.bits < b.bits; });
        } else {
            all.reserve(d.double_set.size());
            for (auto it = d.double_set.begin(); it != d.double_set.end(); ++it) all.push_back({*it, it.count(), 0, 0});
            std::sort(all.begin(), all.end(),
                      [](const CountedNumber& a, const CountedNumber& b) { return a.number < b.number; });
        }
        figures.frequent_exact = true;
        figures.singletons = singletons_of(all);
        figures.quantiles_exact = type == kTypeInt || type == kTypeFloat;
        publish_numbers(all, type, lo, hi, "counts", figures);
        return;
    }
    // Past the counts: the frequent values from their summary, the quantiles
    // and the histogram from the quantile sketch.
    for (const FrequentItem& item : d.beyond.numbers.items) all.push_back({number_of_order_key(item.key), item.count, 0, 0});
    figures.frequent_error = static_cast<int64_t>(d.beyond.numbers.error);
    for (const size_t i : most_frequent(all)) {
        figures.frequent.push_back(FrequentValue{value_of(all[i], type), static_cast<int64_t>(all[i].count)});
    }
    if (type != kTypeInt && type != kTypeFloat) return;
    std::vector<CountedNumber> weighted;
    for (const auto& [x, weight] : d.beyond.quantiles.weighted()) weighted.push_back({x, weight, 0, 0});
    FrequencyFigures sketched;
    publish_numbers(weighted, type, lo, hi, "sketch", sketched);
    figures.quantiles = std::move(sketched.quantiles);
    figures.histogram = sketched.histogram;
    figures.histogram_source = std::move(sketched.histogram_source);
    figures.rank_error = QUANTILE_RANK_ERROR;
}

}  // namespace

FrequencyFigures value_frequencies(const DistinctValues& distinct, int32_t type, bool pure, double lo, double hi) {
    FrequencyFigures figures;
    const bool texts_seen = !distinct.small_strings.empty() || !distinct.string_set.empty() ||
                            distinct.strings_overflowed;
    switch (type) {
        case kTypeStr: text_frequencies(distinct, figures); break;
        case kTypeDatetime:
            if (texts_seen) text_frequencies(distinct, figures);
            break;
        case kTypeInt:
        case kTypeFloat:
        case kTypeBool: number_frequencies(distinct, type, pure, lo, hi, figures); break;
        default: break;
    }
    return figures;
}

}  // namespace quarn

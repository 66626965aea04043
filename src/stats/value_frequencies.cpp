#include "stats/value_frequencies.hpp"

#include <algorithm>
#include <utility>

#include "stats/histogram_bins.hpp"

namespace quarn {

namespace {

// A value with its count; `order` ranks values in ascending value order.
struct Counted {
    ColumnValue value;
    uint64_t count = 0;
    size_t order = 0;
};

// The first FREQUENT_VALUES_SHOWN by count, ties in value order.
std::vector<FrequentValue> most_frequent(std::vector<Counted>& all) {
    const size_t shown = std::min(all.size(), FREQUENT_VALUES_SHOWN);
    std::partial_sort(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(shown), all.end(),
                      [](const Counted& a, const Counted& b) {
                          return a.count != b.count ? a.count > b.count : a.order < b.order;
                      });
    std::vector<FrequentValue> top;
    for (size_t i = 0; i < shown; ++i) top.push_back(FrequentValue{all[i].value, static_cast<int64_t>(all[i].count)});
    return top;
}

// Values sorted ascending with their counts: the quantiles and the histogram.
void quantiles_of(const std::vector<Counted>& sorted, FrequencyFigures& figures) {
    uint64_t n = 0;
    for (const Counted& c : sorted) n += c.count;
    if (n == 0) return;
    for (const double q : kQuantileLevels) {
        const uint64_t rank = quantile_rank(n, q);
        uint64_t below = 0;
        for (const Counted& c : sorted) {
            below += c.count;
            if (below > rank) {
                figures.quantiles.push_back(c.value);
                break;
            }
        }
    }
}

void histogram_of(const std::vector<Counted>& sorted, double lo, double hi, const char* source,
                  FrequencyFigures& figures) {
    if (sorted.empty()) return;
    figures.histogram_source = source;
    if (!(lo < hi)) {
        for (const Counted& c : sorted) figures.histogram[0] += static_cast<int64_t>(c.count);
        return;
    }
    const BinRule rule = BinRule::over(lo, hi);
    for (const Counted& c : sorted) figures.histogram[static_cast<size_t>(rule.bin(c.value.number))] += static_cast<int64_t>(c.count);
}

ColumnValue number_value(double x, int32_t type) {
    ColumnValue v;
    v.number = x;
    if (type == kTypeInt) v.text = integer_text(x);
    return v;
}

void sort_by_number(std::vector<Counted>& values) {
    std::sort(values.begin(), values.end(),
              [](const Counted& a, const Counted& b) { return a.value.number < b.value.number; });
    for (size_t i = 0; i < values.size(); ++i) values[i].order = i;
}

void text_frequencies(const DistinctValues& d, FrequencyFigures& figures) {
    std::vector<Counted> all;
    if (!d.strings_overflowed && !d.beyond.has_texts()) {
        for (size_t k = 0; k < d.small_strings.size(); ++k) all.push_back({{d.small_strings[k], 0.0}, d.small_counts[k], 0});
        for (auto it = d.string_set.begin(); it != d.string_set.end(); ++it) {
            all.push_back({{std::string(*it), 0.0}, it.count(), 0});
        }
        figures.frequent_exact = true;
        figures.singletons = std::count_if(all.begin(), all.end(), [](const Counted& c) { return c.count == 1; });
    } else {
        for (const FrequentItem& item : d.beyond.texts.items) all.push_back({{item.text, 0.0}, item.count, 0});
        figures.frequent_error = static_cast<int64_t>(d.beyond.texts.error);
    }
    // std::string compares as unsigned bytes.
    std::sort(all.begin(), all.end(), [](const Counted& a, const Counted& b) { return a.value.text < b.value.text; });
    for (size_t i = 0; i < all.size(); ++i) all[i].order = i;
    figures.frequent = most_frequent(all);
}

void number_frequencies(const DistinctValues& d, int32_t type, bool pure, double lo, double hi,
                        FrequencyFigures& figures) {
    const bool integers = pure && type != kTypeBool;
    const bool alive = integers ? !d.ints_overflowed : !d.doubles_overflowed;
    const bool quantiles = type == kTypeInt || type == kTypeFloat;
    std::vector<Counted> all;
    if (alive && !d.beyond.has_numbers()) {
        if (integers) {
            std::vector<std::pair<int64_t, uint64_t>> ints;
            for (auto it = d.int_set.begin(); it != d.int_set.end(); ++it) ints.emplace_back(*it, it.count());
            std::sort(ints.begin(), ints.end());
            std::vector<std::pair<uint64_t, uint64_t>> bigs;
            for (auto it = d.big_uint_set.begin(); it != d.big_uint_set.end(); ++it) bigs.emplace_back(*it, it.count());
            std::sort(bigs.begin(), bigs.end());
            for (const auto& [v, c] : ints) all.push_back({{std::to_string(v), static_cast<double>(v)}, c, 0});
            for (const auto& [u, c] : bigs) all.push_back({{std::to_string(u), static_cast<double>(u)}, c, 0});
            for (size_t i = 0; i < all.size(); ++i) all[i].order = i;
        } else {
            for (auto it = d.double_set.begin(); it != d.double_set.end(); ++it) {
                all.push_back({number_value(*it, type), it.count(), 0});
            }
            sort_by_number(all);
        }
        figures.frequent_exact = true;
        figures.singletons = std::count_if(all.begin(), all.end(), [](const Counted& c) { return c.count == 1; });
        if (quantiles) {
            quantiles_of(all, figures);
            figures.quantiles_exact = true;
            histogram_of(all, lo, hi, "counts", figures);
        }
        figures.frequent = most_frequent(all);
        return;
    }
    for (const FrequentItem& item : d.beyond.numbers.items) {
        all.push_back({number_value(number_of_order_key(item.key), type), item.count, 0});
    }
    sort_by_number(all);
    figures.frequent_error = static_cast<int64_t>(d.beyond.numbers.error);
    figures.frequent = most_frequent(all);
    if (!quantiles) return;
    std::vector<Counted> weighted;
    for (const auto& [x, weight] : d.beyond.quantiles.weighted()) weighted.push_back({number_value(x, type), weight, 0});
    quantiles_of(weighted, figures);
    figures.rank_error = QUANTILE_RANK_ERROR;
    histogram_of(weighted, lo, hi, "sketch", figures);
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

#include "stats/value_frequencies.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

#include "stats/histogram_bins.hpp"
#include "stats/sort_keys.hpp"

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

// The FREQUENT_VALUES_SHOWN best of a stream of items, best first, by
// better(a, b) (a strict total order). One pass over the stream, which is
// neither copied nor sorted: a column's exact set holds up to 100,000 values.
template <typename Item, typename Better>
class BestShown {
public:
    explicit BestShown(Better better) : better_(better) {}
    void offer(const Item& item) {
        if (best_.size() == FREQUENT_VALUES_SHOWN) {
            if (!better_(item, best_.back())) return;
            best_.pop_back();
        }
        best_.insert(std::upper_bound(best_.begin(), best_.end(), item, better_), item);
    }
    [[nodiscard]] const std::vector<Item>& best() const noexcept { return best_; }

private:
    Better better_;
    std::vector<Item> best_;
};

// The positions of the FREQUENT_VALUES_SHOWN most frequent entries, ties in
// position order (entries in ascending value order).
template <typename Entry>
std::vector<size_t> most_frequent(const std::vector<Entry>& sorted) {
    auto better = [&sorted](size_t a, size_t b) {
        return sorted[a].count != sorted[b].count ? sorted[a].count > sorted[b].count : a < b;
    };
    BestShown<size_t, decltype(better)> shown(better);
    for (size_t i = 0; i < sorted.size(); ++i) shown.offer(i);
    return shown.best();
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
    // The levels ascend, so one walk finds every rank: the first entry whose
    // running count passes it (a rank is below n).
    size_t at = 0;
    uint64_t below = 0;  // the counts of the entries before `at`
    for (const double q : kQuantileLevels) {
        const uint64_t rank = quantile_rank(n, q);
        while (below + sorted[at].count <= rank) below += sorted[at++].count;
        figures.quantiles.push_back(value_of(sorted[at], type));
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
    // Ties in byte-wise text order (string_view compares as unsigned bytes).
    auto better = [](const CountedText& a, const CountedText& b) {
        return a.count != b.count ? a.count > b.count : a.text < b.text;
    };
    BestShown<CountedText, decltype(better)> shown(better);
    if (!d.strings_overflowed && !d.beyond.has_texts()) {
        int64_t singletons = 0;
        auto offer = [&](std::string_view text, uint64_t count) {
            singletons += count == 1 ? 1 : 0;
            shown.offer({text, count});
        };
        for (size_t k = 0; k < d.small_strings.size(); ++k) offer(d.small_strings[k], d.small_counts[k]);
        for (auto it = d.string_set.begin(); it != d.string_set.end(); ++it) offer(*it, it.count());
        figures.frequent_exact = true;
        figures.singletons = singletons;
    } else {
        for (const FrequentItem& item : d.beyond.texts.items) shown.offer({item.text, item.count});
        figures.frequent_error = static_cast<int64_t>(d.beyond.texts.error);
    }
    for (const CountedText& c : shown.best()) {
        figures.frequent.push_back(FrequentValue{{std::string(c.text), 0.0}, static_cast<int64_t>(c.count)});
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
            sort_unless_sorted(all.begin(), all.end(), [](const CountedNumber& a, const CountedNumber& b) {
                return static_cast<int64_t>(a.bits) < static_cast<int64_t>(b.bits);
            });
            const size_t signed_end = all.size();
            for (auto it = d.big_uint_set.begin(); it != d.big_uint_set.end(); ++it) {
                all.push_back({static_cast<double>(*it), it.count(), *it, 2});
            }
            sort_unless_sorted(all.begin() + static_cast<std::ptrdiff_t>(signed_end), all.end(),
                      [](const CountedNumber& a, const CountedNumber& b) { return a.bits < b.bits; });
        } else {
            all.reserve(d.double_set.size());
            for (auto it = d.double_set.begin(); it != d.double_set.end(); ++it) all.push_back({*it, it.count(), 0, 0});
            sort_unless_sorted(all.begin(), all.end(),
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

// Exact distinct tracking of ColumnAccumulator: the cold paths of the sets,
// the move out of the integer sets, the merge of two accumulators' sets and
// the sorted listing.
#include <algorithm>
#include <cstdio>
#include <string>

#include "stats/column_accumulator.hpp"

namespace quarn {

void ColumnAccumulator::drop_string_set() noexcept {
    strings_overflowed = true;
    string_set = StringSet();   // a fresh set: the old buckets are freed, not just cleared
    small_strings = std::vector<std::string>();
}

void ColumnAccumulator::drop_double_set() noexcept {
    doubles_overflowed = true;
    double_set = DoubleSet();
}

void ColumnAccumulator::drop_integer_sets() noexcept {
    ints_overflowed = true;
    int_set = IntSet();
    big_uint_set = BigUintSet();
}

void ColumnAccumulator::flush_small_strings() {
    if (!strings_overflowed) {
        // No cap check: small_strings is only ever filled while string_set is empty.
        for (const std::string& s : small_strings) string_set.insert(s);
    }
    small_strings = std::vector<std::string>();
}

void ColumnAccumulator::leave_pure_int64() {
    is_pure_int64 = false;
    if (doubles_overflowed || ints_overflowed) {
        drop_double_set();
    } else {
        for (const int64_t v : int_set) {
            offer_double(static_cast<double>(v));
            if (doubles_overflowed) break;
        }
        if (!doubles_overflowed) {
            for (const uint64_t u : big_uint_set) {
                offer_double(static_cast<double>(u));
                if (doubles_overflowed) break;
            }
        }
    }
    int_set = IntSet();
    big_uint_set = BigUintSet();
}

void ColumnAccumulator::merge_distinct(const ColumnAccumulator& other) {
    // Purity: both pure stays pure; otherwise the receiver's integers become doubles.
    if (!(is_pure_int64 && other.is_pure_int64) && is_pure_int64) leave_pure_int64();

    // Texts.
    flush_small_strings();
    if (strings_overflowed || other.strings_overflowed) {
        drop_string_set();
    } else {
        auto add_text = [this](std::string_view s) {
            if (string_set.insert(s) && (string_set.size() > DISTINCT_CAP || over_text_budget())) drop_string_set();
            return !strings_overflowed;
        };
        bool open = true;
        for (auto it = other.small_strings.begin(); open && it != other.small_strings.end(); ++it) open = add_text(*it);
        for (auto it = other.string_set.begin(); open && it != other.string_set.end(); ++it) open = add_text(*it);
    }

    // Doubles.
    if (doubles_overflowed || other.doubles_overflowed) {
        drop_double_set();
    } else {
        for (auto it = other.double_set.begin(); !doubles_overflowed && it != other.double_set.end(); ++it) {
            offer_double(*it);
        }
    }

    // Integers: into the integer sets while the receiver is pure, else as doubles.
    if (ints_overflowed || other.ints_overflowed) {
        if (is_pure_int64) {
            drop_integer_sets();
        } else {
            drop_double_set();
        }
        return;
    }
    auto overflowed = [this] { return ints_overflowed || doubles_overflowed; };
    for (auto it = other.int_set.begin(); !overflowed() && it != other.int_set.end(); ++it) {
        if (is_pure_int64) {
            offer_int(*it);
        } else {
            offer_double(static_cast<double>(*it));
        }
    }
    for (auto it = other.big_uint_set.begin(); !overflowed() && it != other.big_uint_set.end(); ++it) {
        if (is_pure_int64) {
            offer_big_uint(*it);
        } else {
            offer_double(static_cast<double>(*it));
        }
    }
}

namespace {

// A double of an int column written as an integer, saturated to the 64-bit ranges.
std::string integer_text(double x) {
    if (x >= 0) {
        if (x >= 18446744073709551616.0) return std::to_string(UINT64_MAX);
        return std::to_string(static_cast<uint64_t>(x));
    }
    if (x <= -9223372036854775808.0) return std::to_string(INT64_MIN);
    return std::to_string(static_cast<int64_t>(x));
}

// A double of a float column in printf "%f" form.
std::string fixed_text(double x) {
    char buffer[400];  // "%f" of the largest double is 317 bytes
    const int n = std::snprintf(buffer, sizeof buffer, "%f", x);
    return std::string(buffer, static_cast<size_t>(n));
}

DistinctListing unavailable() { return DistinctListing{}; }

}  // namespace

DistinctListing ColumnAccumulator::list_distinct(bool include_big_uints) const {
    DistinctListing listing;
    std::vector<std::string>& values = listing.values;
    switch (type) {
        case kTypeDatetime:
            // Arrow dates and times arrive as numbers, never as texts: there is
            // no text set to list, and listing it would publish a false count of 0.
            if (valid_count > 0 && min_str_len == INT64_MAX) return unavailable();
            [[fallthrough]];
        case kTypeStr:
            if (strings_overflowed) return unavailable();
            values.reserve(small_strings.size() + string_set.size());
            values.insert(values.end(), small_strings.begin(), small_strings.end());
            for (const std::string_view s : string_set) values.emplace_back(s);
            break;
        case kTypeInt:
        case kTypeFloat:
            if (doubles_overflowed) return unavailable();
            if (!is_pure_int64) {
                values.reserve(double_set.size());
                for (const double x : double_set) values.push_back(type == kTypeInt ? integer_text(x) : fixed_text(x));
            } else {
                if (ints_overflowed) return unavailable();
                values.reserve(int_set.size() + (include_big_uints ? big_uint_set.size() : 0));
                for (const int64_t v : int_set) values.push_back(std::to_string(v));
                if (include_big_uints) {
                    for (const uint64_t u : big_uint_set) values.push_back(std::to_string(u));
                }
            }
            break;
        default:
            return unavailable();
    }
    // std::string compares through char_traits<char>, i.e. as unsigned bytes.
    std::sort(values.begin(), values.end());
    listing.available = true;
    listing.exact_count = static_cast<int64_t>(values.size());
    return listing;
}

}  // namespace quarn

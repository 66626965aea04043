#include "stats/text_meanings.hpp"

#include <cctype>

namespace quarn {

namespace {

constexpr int64_t kEpochLow = 315532800;    // 1980-01-01T00:00:00Z
constexpr int64_t kEpochHigh = 4102444800;  // 2100-01-01T00:00:00Z

inline bool is_space_byte(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool is_digit_byte(char c) noexcept { return static_cast<unsigned>(c - '0') <= 9u; }

inline int date_shape(int order, int separator, int time) noexcept {
    return (order * kDateSeparators + separator) * kTimeParts + time;
}

bool equals_lower(std::string_view name, std::string_view word) noexcept {
    if (name.size() != word.size()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(name[i])) != word[i]) return false;
    }
    return true;
}

bool ends_with_lower(std::string_view name, std::string_view tail) noexcept {
    return name.size() > tail.size() && equals_lower(name.substr(name.size() - tail.size()), tail);
}

bool starts_with_lower(std::string_view name, std::string_view head) noexcept {
    return name.size() > head.size() && equals_lower(name.substr(0, head.size()), head);
}

// The rows of a block that hold a value: each(r) for every row of kind kValue
// (and kBigUnsigned for integers), the kind test hoisted when every row is one.
template <typename Each>
void for_each_value_row(const ColumnBlock& block, Each each) {
    if (block.kinds == nullptr) {
        for (size_t r = 0; r < block.rows; ++r) each(r);
        return;
    }
    for (size_t r = 0; r < block.rows; ++r) {
        if (static_cast<CellKind>(block.kinds[r]) == CellKind::kValue) each(r);
    }
}

// One text value: its emptiness, spaces and every shape it matches.
// PERF NOTE: dispatched on the first byte; a word of plain text tries the
// e-mail (one memchr), URL (its first byte), UUID (its length) and IPv6 (its
// first non-hex byte) shapes and stops.
void count_text(TextMeanings& m, const char* p, size_t n) {
    if (n == 0) {
        ++m.empty;
        return;
    }
    m.spaced += (is_space_byte(p[0]) || is_space_byte(p[n - 1])) ? 1 : 0;
    const char c = p[0];
    if (is_digit_byte(c)) {
        const DateReading d = read_date_time(p, n);
        if (d.time_only) {
            ++m.shapes[kDateShapes + d.time - 1];
            m.spans[kSpanTimeOfDay].add(d.time_of_day);
            return;
        }
        if (d.orders != 0) {
            m.zoned += d.zoned ? 1 : 0;
            for (int order = 0; order < kDateOrders; ++order) {
                if ((d.orders & (1u << order)) == 0) continue;
                ++m.shapes[date_shape(order, d.separator, d.time)];
                m.spans[order].add(d.at[order]);
            }
            return;
        }
        if (is_digits(p, n)) {
            ++m.meanings[kDigitTexts];
            ++m.meanings[kNumericTexts];
            m.meanings[kLeadingZeros] += has_leading_zero(p, n) ? 1 : 0;
            return;
        }
    }
    m.meanings[kNumericTexts] += is_numeric_text(p, n) ? 1 : 0;
    m.meanings[kUuids] += is_uuid(p, n) ? 1 : 0;
    m.meanings[kIpAddresses] += is_ip_address(p, n) ? 1 : 0;
    m.meanings[kEmails] += is_email(p, n) ? 1 : 0;
    m.meanings[kUrls] += is_url(p, n) ? 1 : 0;
}

bool at_least_95_percent(int64_t part, int64_t whole) noexcept {
    return whole > 0 && part * 20 >= whole * 19;
}

const char* const kSeparators[kDateSeparators] = {"-", "/", "."};

std::string date_format_text(int shape, bool zoned) {
    const int order = shape / (kDateSeparators * kTimeParts);
    const int separator = shape / kTimeParts % kDateSeparators;
    const int time = shape % kTimeParts;
    const std::string s = kSeparators[separator];
    std::string text = order == kYearMonthDay   ? "YYYY" + s + "MM" + s + "DD"
                       : order == kDayMonthYear ? "DD" + s + "MM" + s + "YYYY"
                                                : "MM" + s + "DD" + s + "YYYY";
    if (time == kNoTime) return text;
    text += order == kYearMonthDay && separator == 0 ? "T" : " ";
    text += time == kHoursMinutes ? "HH:MM" : "HH:MM:SS";
    if (zoned) text += "+HH:MM";
    return text;
}

const char* arrow_format_text(ArrowTimeUnit unit, bool utc) {
    switch (unit) {
        case ArrowTimeUnit::kDateDays: return "date (days)";
        case ArrowTimeUnit::kDateMillis: return "date (milliseconds)";
        case ArrowTimeUnit::kTimeSeconds: return "time (seconds)";
        case ArrowTimeUnit::kTimeMillis: return "time (milliseconds)";
        case ArrowTimeUnit::kTimeMicros: return "time (microseconds)";
        case ArrowTimeUnit::kTimeNanos: return "time (nanoseconds)";
        case ArrowTimeUnit::kStampSeconds: return utc ? "timestamp (seconds, UTC)" : "timestamp (seconds)";
        case ArrowTimeUnit::kStampMillis: return utc ? "timestamp (milliseconds, UTC)" : "timestamp (milliseconds)";
        case ArrowTimeUnit::kStampMicros: return utc ? "timestamp (microseconds, UTC)" : "timestamp (microseconds)";
        case ArrowTimeUnit::kStampNanos: return utc ? "timestamp (nanoseconds, UTC)" : "timestamp (nanoseconds)";
        case ArrowTimeUnit::kNone: break;
    }
    return "";
}

InstantKind arrow_kind(ArrowTimeUnit unit) noexcept {
    if (unit <= ArrowTimeUnit::kDateMillis) return InstantKind::kDate;
    if (unit <= ArrowTimeUnit::kTimeNanos) return InstantKind::kTime;
    return InstantKind::kDateTime;
}

// The figures of a time span read as `kind`.
void publish_span(MeaningFigures& f, const TimeSpan& span, InstantKind kind, bool utc) {
    if (span.count == 0) return;
    f.datetime_min = iso_text(span.min, kind, utc);
    f.datetime_max = iso_text(span.max, kind, utc);
    f.datetime_span_seconds = static_cast<double>(span.max.seconds - span.min.seconds) +
                              static_cast<double>(span.max.nanos - span.min.nanos) * 1e-9;
    f.time_histogram = span.histogram();
    f.datetime_distinct_count = span.distinct_count();
}

}  // namespace

Instant instant_of_raw(int64_t raw, ArrowTimeUnit unit) noexcept {
    int64_t per_second = 1;
    switch (unit) {
        case ArrowTimeUnit::kDateDays: return Instant{raw * kSecondsPerDay, 0};
        case ArrowTimeUnit::kDateMillis: case ArrowTimeUnit::kTimeMillis: case ArrowTimeUnit::kStampMillis:
            per_second = 1000;
            break;
        case ArrowTimeUnit::kTimeMicros: case ArrowTimeUnit::kStampMicros: per_second = 1000000; break;
        case ArrowTimeUnit::kTimeNanos: case ArrowTimeUnit::kStampNanos: per_second = 1000000000; break;
        default: break;
    }
    const int64_t seconds = floor_div(raw, per_second);
    return Instant{seconds, static_cast<int32_t>((raw - seconds * per_second) * (1000000000 / per_second))};
}

bool name_suggests_time(std::string_view name) noexcept {
    for (const std::string_view word : {"ts", "time", "timestamp", "date", "datetime", "epoch", "created",
                                        "updated", "modified", "deleted"}) {
        if (equals_lower(name, word)) return true;
    }
    for (const std::string_view tail : {"_at", "_ts", "_time", "_timestamp", "_date", "_epoch"}) {
        if (ends_with_lower(name, tail)) return true;
    }
    for (const std::string_view head : {"ts_", "time_", "timestamp_"}) {
        if (starts_with_lower(name, head)) return true;
    }
    return false;
}

void TextMeanings::update(const ColumnBlock& block, bool time_name) {
    if (block.form == ValueForm::kText) {
        const std::string_view* texts = block.texts;
        for_each_value_row(block, [&](size_t r) { count_text(*this, texts[r].data(), texts[r].size()); });
    } else if (block.form == ValueForm::kInteger) {
        if (block.texts != nullptr) {
            const std::string_view* texts = block.texts;
            int64_t leading = 0;
            for_each_value_row(block, [&](size_t r) { leading += has_leading_zero(texts[r].data(), texts[r].size()); });
            meanings[kLeadingZeros] += leading;
        }
        if (!time_name) return;
        const int64_t* ints = block.ints;
        TimeSpan& span = spans[kSpanNumbers];
        for_each_value_row(block, [&](size_t r) {
            const int64_t v = ints[r];
            if (v >= kEpochLow && v < kEpochHigh) {
                ++epoch_seconds;
                span.add(Instant{v, 0});
            } else if (v >= kEpochLow * 1000 && v < kEpochHigh * 1000) {
                ++epoch_millis;
                span.add(instant_of_raw(v, ArrowTimeUnit::kStampMillis));
            }
        });
    } else if (block.form == ValueForm::kDouble && arrow_unit != ArrowTimeUnit::kNone && block.ints != nullptr) {
        const int64_t* ints = block.ints;
        TimeSpan& span = spans[kSpanNumbers];
        span.track_distinct = true;
        const ArrowTimeUnit unit = arrow_unit;
        for_each_value_row(block, [&](size_t r) {
            span.add(instant_of_raw(ints[r], unit));
            span.add_raw(ints[r]);
        });
    }
}

void TextMeanings::count_signs(const double* x, size_t count) noexcept {
    int64_t z = 0;
    int64_t n = 0;
    for (size_t i = 0; i < count; ++i) {
        z += x[i] == 0.0 ? 1 : 0;
        n += x[i] < 0.0 ? 1 : 0;
    }
    zeros += z;
    negatives += n;
}

void TextMeanings::merge(const TextMeanings& later, bool take_signs) {
    for (int i = 0; i < kTimeShapes; ++i) shapes[i] += later.shapes[i];
    for (int i = 0; i < kMeaningCounts; ++i) meanings[i] += later.meanings[i];
    zoned += later.zoned;
    spaced += later.spaced;
    empty += later.empty;
    if (take_signs) {
        zeros += later.zeros;
        negatives += later.negatives;
    }
    epoch_seconds += later.epoch_seconds;
    epoch_millis += later.epoch_millis;
    if (arrow_unit == ArrowTimeUnit::kNone) {
        arrow_unit = later.arrow_unit;
        arrow_utc = later.arrow_utc;
    }
    for (int i = 0; i < kSpans; ++i) spans[i].merge(later.spans[i]);
}

MeaningFigures TextMeanings::finalize(int32_t type, int64_t values) const {
    MeaningFigures f;
    if (is_quantity_type(type)) {
        f.zero_count = zeros;
        f.negative_count = negatives;
    }
    if (type == kTypeStr || type == kTypeDatetime) {
        f.leading_trailing_space_count = spaced;
        f.empty_count = empty;
    }
    if (arrow_unit != ArrowTimeUnit::kNone && type == kTypeDatetime) {
        const InstantKind kind = arrow_kind(arrow_unit);
        f.semantic_type = kind == InstantKind::kDate ? "date" : kind == InstantKind::kTime ? "time" : "datetime";
        f.semantic_format = arrow_format_text(arrow_unit, arrow_utc);
        publish_span(f, spans[kSpanNumbers], kind, arrow_utc);
        return f;
    }
    const auto choose = [&](const char* meaning, const char* format, int64_t matches) {
        f.semantic_type = meaning;
        f.semantic_format = format;
        f.semantic_mismatch_count = values - matches;
    };
    if (type == kTypeInt) {
        if (at_least_95_percent(epoch_seconds, values)) {
            choose("datetime", "epoch seconds", epoch_seconds);
        } else if (at_least_95_percent(epoch_millis, values)) {
            choose("datetime", "epoch milliseconds", epoch_millis);
        } else if (meanings[kLeadingZeros] > 0 && negatives == 0) {
            choose("code", "digits with leading zeros", values);
            return f;
        } else {
            return f;
        }
        publish_span(f, spans[kSpanNumbers], InstantKind::kDateTime, true);
        return f;
    }
    if (type != kTypeStr && type != kTypeDatetime) return f;
    int best = 0;
    for (int i = 1; i < kTimeShapes; ++i) {
        if (shapes[i] > shapes[best]) best = i;
    }
    if (at_least_95_percent(shapes[best], values)) {
        if (best >= kDateShapes) {
            choose("time", best == kDateShapes ? "HH:MM" : "HH:MM:SS", shapes[best]);
            publish_span(f, spans[kSpanTimeOfDay], InstantKind::kTime, false);
            return f;
        }
        const bool with_time = best % kTimeParts != kNoTime;
        const bool utc = with_time && zoned > 0;
        f.semantic_type = with_time ? "datetime" : "date";
        f.semantic_format = date_format_text(best, utc);
        f.semantic_mismatch_count = values - shapes[best];
        publish_span(f, spans[best / (kDateSeparators * kTimeParts)], with_time ? InstantKind::kDateTime : InstantKind::kDate,
                     utc);
        return f;
    }
    static constexpr struct {
        MeaningCount count;
        const char* meaning;
        const char* format;
    } kOthers[] = {
        {kUuids, "uuid", "8-4-4-4-12 hexadecimal"},
        {kIpAddresses, "ip", "IPv4 or IPv6 address"},
        {kEmails, "email", "local@domain"},
        {kUrls, "url", "scheme://host/path"},
    };
    for (const auto& other : kOthers) {
        if (at_least_95_percent(meanings[other.count], values)) {
            choose(other.meaning, other.format, meanings[other.count]);
            return f;
        }
    }
    if (meanings[kLeadingZeros] > 0 && at_least_95_percent(meanings[kDigitTexts], values)) {
        choose("code", "digits with leading zeros", meanings[kDigitTexts]);
    } else if (at_least_95_percent(meanings[kNumericTexts], values)) {
        choose("numeric_text", "number with separators or signs", meanings[kNumericTexts]);
    }
    return f;
}

}  // namespace quarn

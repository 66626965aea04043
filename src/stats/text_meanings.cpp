#include "stats/text_meanings.hpp"

#include <cctype>
#include <cstring>

namespace quarn {

namespace {

constexpr int64_t kEpochLow = 315532800;    // 1980-01-01T00:00:00Z
constexpr int64_t kEpochHigh = 4102444800;  // 2100-01-01T00:00:00Z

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

// The shapes a text can still have, by its first byte and by its length.
enum Maybe : uint8_t {
    kMaybeDate = 1,      // dates, times, digits: a digit first, 1 to 40 bytes
    kMaybeNumber = 2,    // numeric text: a digit, a sign or a currency sign first, at most 64 bytes
    kMaybeUuid = 4,      // a hexadecimal digit first, 36 bytes
    kMaybeIp = 8,        // a hexadecimal digit or ':' first, 2 to 45 bytes
    kMaybeEmail = 16,    // a byte of an address's local part first, 6 to 254 bytes
    kMaybeUrl = 32,      // h or f first, at least 8 bytes
    kSpaceByte = 64,     // whitespace (first or last: an outer space)
};

constexpr size_t kLengthClasses = 65;  // lengths 0 to 63, and 64 or more

struct ShapeTables {
    uint8_t first[256] = {};
    uint8_t length[kLengthClasses] = {};
    constexpr ShapeTables() {
        for (int c = '0'; c <= '9'; ++c) first[c] = kMaybeDate | kMaybeNumber | kMaybeUuid | kMaybeIp | kMaybeEmail;
        for (int c = 'a'; c <= 'z'; ++c) {
            const int hex = c <= 'f' ? kMaybeUuid | kMaybeIp : 0;
            const int url = c == 'h' || c == 'f' ? kMaybeUrl : 0;
            first[c] = static_cast<uint8_t>(kMaybeEmail | hex | url);
            first[c - 'a' + 'A'] = first[c];
        }
        first[static_cast<int>(':')] = kMaybeIp;
        for (const int c : {int{'$'}, int{'-'}, int{'+'}, 0xC2, 0xE2}) first[c] = kMaybeNumber;
        for (const int c : {int{'_'}, int{'%'}, int{'+'}, int{'-'}, int{'\''}}) first[c] |= kMaybeEmail;
        for (const int c : {int{' '}, int{'\t'}, int{'\n'}, int{'\v'}, int{'\f'}, int{'\r'}}) first[c] = kSpaceByte;
        for (size_t n = 1; n < kLengthClasses; ++n) {
            int allowed = kMaybeNumber * (n < 64) | kMaybeUuid * (n == 36) | kMaybeIp * (n >= 2 && n <= 45) |
                          kMaybeEmail * (n >= 6) | kMaybeUrl * (n >= 8) | kMaybeDate * (n <= 40);
            length[n] = static_cast<uint8_t>(allowed);
        }
    }
};

constexpr ShapeTables kShapes;

inline bool is_separator_byte(char c) noexcept { return c == '-' || c == '/' || c == '.' || c == ':'; }

// Bytes that separate the parts of an IP address, as bits.
enum IpSeparator : uint8_t { kIpDot = 1, kIpColon = 2 };

struct IpSeparatorTable {
    uint8_t of[256] = {};
    constexpr IpSeparatorTable() {
        of[static_cast<int>('.')] = kIpDot;
        of[static_cast<int>(':')] = kIpColon;
    }
};

constexpr IpSeparatorTable kIpSeparators;

// The shapes a text that starts with digits can still have, by the byte
// after them: a number's separator, decimal point, percent or currency sign;
// a UUID's or IP address's hexadecimal letter, hyphen, dot or colon; any byte
// of an address's local part, or its '@'.
struct AfterDigitsTable {
    uint8_t keeps[256] = {};
    constexpr AfterDigitsTable() {
        for (const int c : {int{','}, int{'.'}, int{'%'}, int{'$'}, 0xC2, 0xE2}) keeps[c] |= kMaybeNumber;
        for (int c = 'a'; c <= 'z'; ++c) {
            const int hex = c <= 'f' ? kMaybeUuid | kMaybeIp : 0;
            keeps[c] = static_cast<uint8_t>(kMaybeEmail | hex);
            keeps[c - 'a' + 'A'] = keeps[c];
        }
        keeps[static_cast<int>('-')] |= kMaybeUuid | kMaybeEmail;
        keeps[static_cast<int>('.')] |= kMaybeIp | kMaybeEmail;
        keeps[static_cast<int>(':')] |= kMaybeIp;
        for (const int c : {int{'_'}, int{'%'}, int{'+'}, int{'\''}, int{'@'}}) keeps[c] |= kMaybeEmail;
    }
};

constexpr AfterDigitsTable kAfterDigits;

// A text that starts with a digit, `w` times: counts it when it is a date, a
// time or digits, and gives the shapes it can still have (0: none).
uint8_t count_date_or_digits(TextMeanings& m, const char* p, size_t n, uint8_t maybe, int64_t w) {
    if ((n > 1 && is_separator_byte(p[1])) || (n > 2 && is_separator_byte(p[2])) || (n > 4 && is_separator_byte(p[4]))) {
        const DateReading d = read_date_time(p, n);
        if (d.time_only) {
            m.shapes[kDateShapes + d.time - 1] += w;
            m.spans[kSpanTimeOfDay].add(d.time_of_day, w);
            return 0;
        }
        if (d.orders != 0) {
            m.zoned += d.zoned ? w : 0;
            for (int order = 0; order < kDateOrders; ++order) {
                if ((d.orders & (1u << order)) == 0) continue;
                m.shapes[date_shape(order, d.separator, d.time)] += w;
                m.spans[order].add(d.at[order], w);
            }
            return 0;
        }
    }
    const size_t k = leading_digits(p, n);
    if (k == n) {
        m.meanings[kDigitTexts] += w;
        m.meanings[kNumericTexts] += w;
        m.meanings[kLeadingZeros] += has_leading_zero(p, n) ? w : 0;
        return 0;
    }
    return maybe & kAfterDigits.keeps[static_cast<unsigned char>(p[k])];
}

// A text that may have some shape (maybe != 0), `w` times: every shape it matches.
// PERF NOTE: each recogniser runs only past a cheap test of the bytes its
// shape cannot do without: a date's separator after 1, 2 or 4 digits, a
// number's last byte, an address's '.' or ':' within its first bytes, an
// e-mail's '@'. A text of one shape has no other but a number's (the shapes
// past the number hold bytes no number holds, and each other's separators
// in other places), so the first match ends the tests.
void count_shapes(TextMeanings& m, const char* p, size_t n, uint8_t maybe, int64_t w) {
    if ((maybe & kMaybeDate) != 0) {
        maybe = count_date_or_digits(m, p, n, maybe, w);
        if (maybe == 0) return;
    }
    const char last = p[n - 1];
    if ((maybe & kMaybeNumber) != 0 && (is_digit_byte(last) || last == '%' || last == '$' || (last & 0x80) != 0) &&
        is_numeric_text(p, n)) {
        m.meanings[kNumericTexts] += w;
    }
    if ((maybe & kMaybeUuid) != 0 && is_uuid(p, n)) {
        m.meanings[kUuids] += w;
        return;
    }
    if ((maybe & kMaybeIp) != 0) {
        // A dotted address has its first '.' within 4 bytes, any other address a ':' within 5 (n >= 2 here).
        const uint8_t* sep = kIpSeparators.of;
        const auto at = [p](size_t i) { return static_cast<unsigned char>(p[i]); };
        unsigned separated = (sep[at(0)] & kIpColon) | sep[at(1)];
        if (n > 4) {
            separated |= sep[at(2)] | sep[at(3)] | (sep[at(4)] & kIpColon);
        } else {
            if (n > 2) separated |= sep[at(2)];
            if (n > 3) separated |= sep[at(3)];
        }
        if (separated != 0 && is_ip_address(p, n)) {
            m.meanings[kIpAddresses] += w;
            return;
        }
    }
    if ((maybe & kMaybeEmail) != 0 && is_email(p, n)) {
        m.meanings[kEmails] += w;
        return;
    }
    if ((maybe & kMaybeUrl) != 0 && is_url(p, n)) m.meanings[kUrls] += w;
}

// Per text: empty, outer spaces and shapes, `w` times; the counts of the
// common cases gather in the caller's locals.
// PERF NOTE: the first byte and the length rule out every shape of most
// texts by two table reads, in the loop; only the others pay a call.
struct TextTally {
    int64_t empty = 0;
    int64_t spaced = 0;
    int64_t emails = 0;

    [[gnu::always_inline]] void count(TextMeanings& m, std::string_view text, int64_t w) {
        const char* p = text.data();
        const size_t n = text.size();
        if (n == 0) {
            empty += w;
            return;
        }
        const uint8_t first = kShapes.first[static_cast<unsigned char>(p[0])];
        spaced += ((first | kShapes.first[static_cast<unsigned char>(p[n - 1])]) & kSpaceByte) != 0 ? w : 0;
        const uint8_t maybe = first & kShapes.length[n < kLengthClasses ? n : kLengthClasses - 1];
        if (maybe == kMaybeEmail) {
            // Most words: an address or nothing, and no address without an '@'.
            emails += std::memchr(p, '@', n) != nullptr && is_email(p, n) ? w : 0;
        } else if (maybe != 0) {
            count_shapes(m, p, n, maybe, w);
        }
    }
    void add_to(TextMeanings& m) const noexcept {
        m.empty += empty;
        m.spaced += spaced;
        m.meanings[kEmails] += emails;
    }
};

// The texts of a block.
void count_block_texts(TextMeanings& m, const ColumnBlock& block) {
    const std::string_view* texts = block.texts;
    TextTally tally;
    for_each_value_row(block, [&](size_t r) { tally.count(m, texts[r], 1); });
    tally.add_to(m);
}

// Epoch integers: a run of equal values is classified and added once.
// PERF NOTE: times in a table tend to repeat and come in order.
void count_epochs(TextMeanings& m, const ColumnBlock& block) {
    TimeSpan& span = m.spans[kSpanNumbers];
    int64_t run_value = 0;
    int64_t run = 0;
    const auto flush = [&] {
        if (run == 0) return;
        if (run_value >= kEpochLow && run_value < kEpochHigh) {
            m.epoch_seconds += run;
            span.add(Instant{run_value, 0}, run);
        } else if (run_value >= kEpochLow * 1000 && run_value < kEpochHigh * 1000) {
            m.epoch_millis += run;
            span.add(instant_of_raw(run_value, ArrowTimeUnit::kStampMillis), run);
        }
    };
    const int64_t* ints = block.ints;
    for_each_value_row(block, [&](size_t r) {
        if (ints[r] == run_value && run > 0) {
            ++run;
            return;
        }
        flush();
        run_value = ints[r];
        run = 1;
    });
    flush();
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
        count_block_texts(*this, block);
    } else if (block.form == ValueForm::kInteger) {
        if (block.texts != nullptr) {
            const std::string_view* texts = block.texts;
            int64_t leading = 0;
            for_each_value_row(block, [&](size_t r) { leading += has_leading_zero(texts[r].data(), texts[r].size()); });
            meanings[kLeadingZeros] += leading;
        }
        if (time_name) count_epochs(*this, block);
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

void TextMeanings::count_texts(const std::string_view* texts, const uint32_t* rows, size_t count) {
    TextTally tally;
    for (size_t i = 0; i < count; ++i) tally.count(*this, texts[rows[i]], 1);
    tally.add_to(*this);
}

void TextMeanings::count_text(std::string_view text, int64_t weight) {
    TextTally tally;
    tally.count(*this, text, weight);
    tally.add_to(*this);
}

// PERF NOTE: read by their bits (the runs hold no NaN): a zero of either
// sign has no bit but the sign, a negative number its sign bit and more.
void TextMeanings::count_signs(const double* x, size_t count) noexcept {
    uint64_t z = 0;
    uint64_t n = 0;
    for (size_t i = 0; i < count; ++i) {
        uint64_t bits;
        std::memcpy(&bits, x + i, sizeof bits);
        const uint64_t magnitude = bits << 1;
        z += magnitude == 0 ? 1 : 0;
        n += (bits >> 63) & (magnitude != 0 ? 1 : 0);
    }
    zeros += static_cast<int64_t>(z);
    negatives += static_cast<int64_t>(n);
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

#include "stats/value_shapes.hpp"

#include <cstring>


namespace quarn {

namespace {

inline bool digit(char c) noexcept { return static_cast<unsigned>(c - '0') <= 9u; }

inline bool hex_digit(char c) noexcept {
    return digit(c) || static_cast<unsigned>((c | 0x20) - 'a') <= 5u;
}

inline bool letter(char c) noexcept { return static_cast<unsigned>((c | 0x20) - 'a') <= 25u; }

// Reads 1 to `most` digits at text[i]; the number and the digits read.
struct Digits {
    int64_t value = 0;
    size_t count = 0;
};

inline Digits read_digits(const char* text, size_t length, size_t i, size_t most) noexcept {
    Digits d;
    while (i + d.count < length && d.count < most && digit(text[i + d.count])) {
        d.value = d.value * 10 + (text[i + d.count] - '0');
        ++d.count;
    }
    return d;
}

// Reads HH:MM[:SS[.fraction]] at text[i]; advances i past it. Seconds since
// midnight and the nanoseconds.
bool read_clock(const char* text, size_t length, size_t& i, TimePart& part, Instant& at) noexcept {
    const Digits h = read_digits(text, length, i, 2);
    if (h.count == 0 || h.value > 23) return false;
    i += h.count;
    if (i >= length || text[i] != ':') return false;
    const Digits m = read_digits(text, length, ++i, 2);
    if (m.count != 2 || m.value > 59) return false;
    i += 2;
    at = Instant{h.value * 3600 + m.value * 60, 0};
    part = kHoursMinutes;
    if (i >= length || text[i] != ':') return true;
    const Digits s = read_digits(text, length, ++i, 2);
    if (s.count != 2 || s.value > 59) return false;
    i += 2;
    at.seconds += s.value;
    part = kHoursSeconds;
    if (i >= length || (text[i] != '.' && text[i] != ',')) return true;
    ++i;
    const size_t start = i;
    int64_t nanos = 0;
    for (; i < length && digit(text[i]); ++i) {
        if (i - start < 9) nanos = nanos * 10 + (text[i] - '0');
    }
    if (i == start) return false;
    for (size_t k = i - start; k < 9; ++k) nanos *= 10;
    at.nanos = static_cast<int32_t>(nanos);
    return true;
}

// A zone at text[i] to the end: "Z", or a sign and HH, HHMM or HH:MM. The
// offset east of UTC in seconds.
bool read_zone(const char* text, size_t length, size_t i, int64_t& offset) noexcept {
    if (length - i == 1 && (text[i] == 'Z' || text[i] == 'z')) {
        offset = 0;
        return true;
    }
    if (text[i] != '+' && text[i] != '-') return false;
    const int64_t sign = text[i] == '-' ? -1 : 1;
    const Digits h = read_digits(text, length, ++i, 2);
    if (h.count != 2 || h.value > 23) return false;
    i += 2;
    int64_t minutes = 0;
    if (i < length) {
        if (text[i] == ':') ++i;
        const Digits m = read_digits(text, length, i, 2);
        if (m.count != 2 || m.value > 59) return false;
        i += 2;
        minutes = m.value;
    }
    if (i != length) return false;
    offset = sign * (h.value * 3600 + minutes * 60);
    return true;
}

inline int separator_index(char c) noexcept {
    return c == '-' ? 0 : c == '/' ? 1 : c == '.' ? 2 : -1;
}

}  // namespace

namespace {

// Two digits at text[i] as a number; -1 when they are not digits.
inline int two_digits(const char* text, size_t i) noexcept {
    const unsigned a = static_cast<unsigned>(text[i] - '0');
    const unsigned b = static_cast<unsigned>(text[i + 1] - '0');
    return a <= 9 && b <= 9 ? static_cast<int>(a * 10 + b) : -1;
}

// The two commonest layouts, "YYYY-MM-DD" and "YYYY-MM-DD HH:MM:SS" (or with
// 'T'), read by position. False when the text is not laid out so (the
// general reader then decides).
bool read_iso_fixed(const char* text, size_t length, DateReading& r) noexcept {
    if ((length != 10 && length != 19) || text[4] != '-' || text[7] != '-') return false;
    const int y1 = two_digits(text, 0);
    const int y2 = two_digits(text, 2);
    const int month = two_digits(text, 5);
    const int day = two_digits(text, 8);
    if (y1 < 0 || y2 < 0 || month < 0 || day < 0) return false;
    int64_t seconds = 0;
    if (length == 19) {
        if ((text[10] != 'T' && text[10] != ' ') || text[13] != ':' || text[16] != ':') return false;
        const int h = two_digits(text, 11);
        const int m = two_digits(text, 14);
        const int s = two_digits(text, 17);
        if (h < 0 || m < 0 || s < 0) return false;
        if (h > 23 || m > 59 || s > 59) return true;  // laid out so, and not a date-time
        seconds = h * 3600 + m * 60 + s;
        r.time = kHoursSeconds;
    }
    const int64_t year = y1 * 100 + y2;
    if (!is_calendar_date(year, month, day)) return true;
    r.orders = 1u << kYearMonthDay;
    r.at[kYearMonthDay] = Instant{days_from_civil(year, month, day) * kSecondsPerDay + seconds, 0};
    return true;
}

}  // namespace

DateReading read_date_time(const char* text, size_t length) noexcept {
    DateReading r;
    if (read_iso_fixed(text, length, r)) return r;
    // PERF NOTE: every shape starts with a digit and is 4 to 40 bytes long.
    if (length < 4 || length > 40 || !digit(text[0])) return r;
    const Digits first = read_digits(text, length, 0, 4);
    size_t i = first.count;
    if (i >= length) return r;
    if (text[i] == ':') {
        if (first.count > 2) return r;
        i = 0;
        if (!read_clock(text, length, i, r.time, r.time_of_day) || i != length) return r;
        r.time_only = true;
        return r;
    }
    const int sep = separator_index(text[i]);
    if (sep < 0 || first.count == 3) return r;
    const Digits second = read_digits(text, length, ++i, 2);
    if (second.count == 0) return r;
    i += second.count;
    if (i >= length || text[i] != text[first.count]) return r;
    const Digits third = read_digits(text, length, ++i, 4);
    if (third.count == 0) return r;
    i += third.count;
    const bool year_first = first.count == 4;
    if (year_first == (third.count == 4)) return r;  // exactly one of the outer fields is the year

    Instant clock;
    int64_t offset = 0;
    if (i < length) {
        if (text[i] != 'T' && text[i] != ' ' && text[i] != 't') return r;
        ++i;
        if (!read_clock(text, length, i, r.time, clock)) return r;
        if (i < length) {
            if (!read_zone(text, length, i, offset)) return r;
            r.zoned = true;
        }
    }
    const auto take = [&](DateOrder order, int64_t year, int64_t month, int64_t day) {
        if (month > 12 || day > 31 || !is_calendar_date(year, static_cast<int>(month), static_cast<int>(day))) return;
        r.orders = static_cast<uint8_t>(r.orders | (1u << order));
        const int64_t days = days_from_civil(year, static_cast<int>(month), static_cast<int>(day));
        r.at[order] = Instant{days * kSecondsPerDay + clock.seconds - offset, clock.nanos};
    };
    if (year_first) {
        take(kYearMonthDay, first.value, second.value, third.value);
    } else {
        take(kDayMonthYear, third.value, second.value, first.value);
        take(kMonthDayYear, third.value, first.value, second.value);
    }
    r.separator = static_cast<uint8_t>(sep);
    return r;
}

namespace {

// Bytes an e-mail address may not hold, as bits: where they may not stand.
enum EmailBits : uint8_t {
    kNotLocal = 1,    // the local part holds letters, digits and . _ % + - '
    kNotDomain = 2,   // the domain holds letters, digits, . and -
};

struct EmailTable {
    uint8_t bad[256] = {};
    constexpr EmailTable() {
        for (int c = 0; c < 256; ++c) bad[c] = kNotLocal | kNotDomain;
        for (int c = 'a'; c <= 'z'; ++c) bad[c] = bad[c - 'a' + 'A'] = 0;
        for (int c = '0'; c <= '9'; ++c) bad[c] = 0;
        for (const int c : {int{'.'}, int{'-'}}) bad[c] = 0;
        for (const int c : {int{'_'}, int{'%'}, int{'+'}, int{'\''}}) bad[c] = kNotDomain;
    }
};

constexpr EmailTable kEmail;

// The bits of the bytes [first, last) or-ed together.
inline uint8_t email_bits(const char* first, const char* last) noexcept {
    uint8_t bits = 0;
    for (; first != last; ++first) bits |= kEmail.bad[static_cast<unsigned char>(*first)];
    return bits;
}

}  // namespace

// PERF NOTE: text that is no address has no '@', which memchr finds out in
// a few vector steps. Of an address, the bytes are checked by or-ing table
// bits (no branch per byte), and the rules about dots and hyphens only at
// its dots, which memchr finds.
bool is_email(const char* text, size_t length) noexcept {
    if (length < 6 || length > 254) return false;
    const auto* at = static_cast<const char*>(std::memchr(text, '@', length));
    if (at == nullptr || at == text || at - text > 64) return false;
    const char* end = text + length;
    if ((email_bits(text, at) & kNotLocal) != 0 || (email_bits(at + 1, end) & kNotDomain) != 0) return false;
    // Local part: no dot first, last or twice in a row.
    for (auto* dot = static_cast<const char*>(std::memchr(text, '.', static_cast<size_t>(at - text))); dot != nullptr;
         dot = static_cast<const char*>(std::memchr(dot + 1, '.', static_cast<size_t>(at - dot - 1)))) {
        if (dot == text || dot[1] == '.' || dot + 1 == at) return false;
    }
    // Domain: two labels or more, none empty, none starting or ending with a
    // hyphen, the last of two or more letters.
    const char* label = at + 1;  // start of the current label
    for (;;) {
        const auto* dot = static_cast<const char*>(std::memchr(label, '.', static_cast<size_t>(end - label)));
        const char* stop = dot == nullptr ? end : dot;
        if (stop == label || *label == '-' || stop[-1] == '-') return false;
        if (dot == nullptr) break;
        label = dot + 1;
    }
    if (label == at + 1 || end - label < 2) return false;
    for (const char* c = label; c != end; ++c) {
        if (!letter(*c)) return false;
    }
    return true;
}

bool is_url(const char* text, size_t length) noexcept {
    if (length < 8) return false;
    size_t i;
    const char c0 = static_cast<char>(text[0] | 0x20);
    if (c0 == 'h') {
        if ((text[1] | 0x20) != 't' || (text[2] | 0x20) != 't' || (text[3] | 0x20) != 'p') return false;
        i = (text[4] | 0x20) == 's' ? 5 : 4;
    } else if (c0 == 'f') {
        if ((text[1] | 0x20) != 't' || (text[2] | 0x20) != 'p') return false;
        i = 3;
    } else {
        return false;
    }
    if (length < i + 4 || text[i] != ':' || text[i + 1] != '/' || text[i + 2] != '/') return false;
    i += 3;
    const size_t host = i;
    for (; i < length && text[i] != '/' && text[i] != '?' && text[i] != '#'; ++i) {
        const char c = text[i];
        if (!(letter(c) || digit(c) || c == '.' || c == '-' || c == ':' || c == '_' || c == '[' || c == ']' ||
              c == '@' || static_cast<unsigned char>(c) >= 0x80)) {
            return false;
        }
    }
    if (i == host) return false;
    for (; i < length; ++i) {
        if (static_cast<unsigned char>(text[i]) <= ' ' || text[i] == 0x7f) return false;
    }
    return true;
}

bool is_uuid(const char* text, size_t length) noexcept {
    if (length != 36) return false;
    for (size_t i = 0; i < 36; ++i) {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? text[i] != '-' : !hex_digit(text[i])) return false;
    }
    return true;
}

namespace {

// Dotted IPv4 in [text, text + length).
bool is_ipv4(const char* text, size_t length) noexcept {
    size_t i = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (i >= length || text[i] != '.') return false;
            ++i;
        }
        const Digits d = read_digits(text, length, i, 3);
        if (d.count == 0 || d.value > 255 || (d.count > 1 && text[i] == '0')) return false;
        i += d.count;
    }
    return i == length;
}

bool is_ipv6(const char* text, size_t length) noexcept {
    if (length < 2 || length > 45) return false;
    int groups = 0;           // groups written (an IPv4 tail counts two)
    bool gap = false;         // "::" seen
    size_t i = 0;
    if (text[0] == ':') {
        if (text[1] != ':') return false;
        gap = true;
        i = 2;
        if (i == length) return true;
    }
    while (i < length) {
        size_t digits = 0;
        while (i + digits < length && digits <= 4 && hex_digit(text[i + digits])) ++digits;
        if (i + digits < length && text[i + digits] == '.') {
            if (!is_ipv4(text + i, length - i)) return false;
            groups += 2;
            i = length;
            break;
        }
        if (digits == 0 || digits > 4) return false;
        ++groups;
        i += digits;
        if (i == length) break;
        if (text[i] != ':') return false;
        ++i;
        if (i < length && text[i] == ':') {
            if (gap) return false;
            gap = true;
            ++i;
            if (i == length) break;
        } else if (i == length) {
            return false;  // a single trailing ':'
        }
    }
    return gap ? groups <= 7 : groups == 8;
}

}  // namespace

bool is_ip_address(const char* text, size_t length) noexcept {
    if (length < 2 || length > 45) return false;
    if (length <= 15 && digit(text[0]) && is_ipv4(text, length)) return true;
    return (hex_digit(text[0]) || text[0] == ':') && is_ipv6(text, length);
}

namespace {

// The length of a currency sign at text[i], 0 when there is none.
size_t currency_sign(const char* text, size_t length, size_t i) noexcept {
    if (i >= length) return 0;
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '$') return 1;
    if (c == 0xC2 && i + 1 < length && (static_cast<unsigned char>(text[i + 1]) == 0xA3 ||
                                        static_cast<unsigned char>(text[i + 1]) == 0xA5)) {
        return 2;  // £ ¥
    }
    if (c == 0xE2 && i + 2 < length && static_cast<unsigned char>(text[i + 1]) == 0x82 &&
        static_cast<unsigned char>(text[i + 2]) == 0xAC) {
        return 3;  // €
    }
    return 0;
}

}  // namespace

bool is_numeric_text(const char* text, size_t length) noexcept {
    if (length == 0 || length > 64) return false;
    size_t i = 0;
    bool currency = false;
    if (const size_t n = currency_sign(text, length, i)) {
        currency = true;
        i += n;
    }
    if (i < length && (text[i] == '-' || text[i] == '+')) ++i;
    if (!currency) {
        if (const size_t n = currency_sign(text, length, i)) {
            currency = true;
            i += n;
        }
    }
    const size_t start = i;
    size_t group = 0;       // digits since the last separator
    bool separated = false;
    for (; i < length && (digit(text[i]) || text[i] == ','); ++i) {
        if (text[i] == ',') {
            if (i == start || (separated ? group != 3 : group > 3)) return false;
            separated = true;
            group = 0;
        } else {
            ++group;
        }
    }
    if (i == start || group == 0 || (separated && group != 3)) return false;
    if (i < length && text[i] == '.') {
        const size_t fraction = ++i;
        while (i < length && digit(text[i])) ++i;
        if (i == fraction) return false;
    }
    if (i < length && text[i] == '%') ++i;
    if (!currency && i < length) {
        if (const size_t n = currency_sign(text, length, i)) i += n;
    }
    return i == length;
}

bool is_digits(const char* text, size_t length) noexcept {
    if (length == 0) return false;
    for (size_t i = 0; i < length; ++i) {
        if (!digit(text[i])) return false;
    }
    return true;
}

}  // namespace quarn

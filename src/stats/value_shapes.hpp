// Recognisers of what a text value looks like: dates and times in their
// common spellings, e-mail addresses, URLs, UUIDs, IP addresses and numbers
// written with thousands separators, currency or percent signs.
//
// Contract: pure functions of the bytes, ASCII only, no locale; none of them
// throws or allocates. Each looks at the first bytes and the length first and
// gives up at the first byte the shape cannot hold, so text of another kind
// costs a few comparisons.
#pragma once

#include <cstddef>
#include <cstdint>

#include "stats/calendar.hpp"

namespace quarn {

// The order of a date's fields.
enum DateOrder : uint8_t {
    kYearMonthDay = 0,  // 2024-02-29, 2024/02/29, 2024.02.29
    kDayMonthYear = 1,  // 29/02/2024
    kMonthDayYear = 2,  // 02/29/2024
    kDateOrders = 3,
};

// What follows the date, or a time of day alone.
enum TimePart : uint8_t {
    kNoTime = 0,         // the date alone
    kHoursMinutes = 1,   // HH:MM
    kHoursSeconds = 2,   // HH:MM:SS, with an optional fraction
    kTimeParts = 3,
};

// How a text reads as a date, a date-time or a time of day. A date of one,
// two or three digits then four (or four then one or two) can be valid under
// more than one order: `orders` has bit (1 << order) for each order under
// which it names a calendar day, and at[order] is its instant there.
struct DateReading {
    uint8_t orders = 0;        // valid orders; 0: not a date
    bool time_only = false;    // a time of day without a date (orders 0)
    uint8_t separator = 0;     // index of the date separator: 0 '-', 1 '/', 2 '.'
    TimePart time = kNoTime;   // the time part
    bool zoned = false;        // a zone was given ("Z" or an offset); the instants are UTC
    Instant at[kDateOrders];   // the instant under each valid order
    Instant time_of_day;       // when time_only
};

constexpr int kDateSeparators = 3;

// Reads a date (year, month and day with '-', '/' or '.', optionally followed
// by 'T' or a space and a time with an optional zone "Z", "+HH:MM", "+HHMM"
// or "+HH") or a time of day alone (HH:MM or HH:MM:SS[.fraction]). Hours 0-23,
// minutes and seconds 0-59, fractions of up to 9 digits counted (more read
// and dropped). A value that reads as neither has orders 0 and time_only false.
[[nodiscard]] DateReading read_date_time(const char* text, size_t length) noexcept;

// local@domain: a local part of letters, digits and . _ % + - ' (no dot first,
// last or twice in a row), one '@', and a domain of at least two labels of
// letters, digits and inner hyphens, the last one of two or more letters.
[[nodiscard]] bool is_email(const char* text, size_t length) noexcept;

// "http://", "https://" or "ftp://" (in any case), a host, then anything
// without spaces or control bytes.
[[nodiscard]] bool is_url(const char* text, size_t length) noexcept;

// 8-4-4-4-12 hexadecimal digits with hyphens, in any case.
[[nodiscard]] bool is_uuid(const char* text, size_t length) noexcept;

// A dotted IPv4 address (four numbers 0-255 without leading zeros) or an
// IPv6 address (eight groups of 1-4 hexadecimal digits, one "::" standing for
// one or more zero groups, an IPv4 address in the last two groups' place).
[[nodiscard]] bool is_ip_address(const char* text, size_t length) noexcept;

// A number written for people: an optional sign, an optional currency sign
// ($, €, £, ¥; before or after the sign), digits with optional ',' thousands
// separators in groups of three, an optional decimal part, an optional '%'.
[[nodiscard]] bool is_numeric_text(const char* text, size_t length) noexcept;

// Digits only (at least one).
[[nodiscard]] bool is_digits(const char* text, size_t length) noexcept;

// Digits only, more than one, the first a '0': a code that keeps its zeros.
[[nodiscard]] inline bool has_leading_zero(const char* text, size_t length) noexcept {
    return length > 1 && text[0] == '0' && static_cast<unsigned>(text[1] - '0') <= 9u;
}

}  // namespace quarn

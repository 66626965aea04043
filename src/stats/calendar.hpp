// Calendar arithmetic of the proleptic Gregorian calendar and the ISO 8601
// text of an instant: the one place where dates become numbers and back.
//
// Contract: pure functions, no time zone database, no locale; years before
// 1970 (and before year 1) convert like any other. Nothing here allocates
// except the returned text.
#pragma once

#include <cstdint>
#include <string>

namespace quarn {

// A point in time: whole seconds since 1970-01-01T00:00:00 (UTC, or the
// wall clock of a value without a zone) and the nanoseconds within that
// second (0 .. 999999999). A time of day is its seconds since midnight.
struct Instant {
    int64_t seconds = 0;
    int32_t nanos = 0;
};

[[nodiscard]] inline bool operator<(const Instant& a, const Instant& b) noexcept {
    return a.seconds < b.seconds || (a.seconds == b.seconds && a.nanos < b.nanos);
}

constexpr int64_t kSecondsPerDay = 86400;

[[nodiscard]] bool is_leap_year(int64_t year) noexcept;

// Days in a month (1-12) of a year; 0 for a month out of range.
[[nodiscard]] int days_in_month(int64_t year, int month) noexcept;

// Whether year-month-day names a day (year 1 to 9999).
[[nodiscard]] bool is_calendar_date(int64_t year, int month, int day) noexcept;

// Days from 1970-01-01 to a valid date of years 1 to 9999 (negative before it).
[[nodiscard]] int64_t days_from_civil(int64_t year, int month, int day) noexcept;

// floor(a / b) and the remainder that goes with it (0 <= rest < b), for b > 0.
[[nodiscard]] inline int64_t floor_div(int64_t a, int64_t b) noexcept {
    const int64_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

// What an instant's text shows.
enum class InstantKind : uint8_t { kDate, kDateTime, kTime };

// ISO 8601 text: "YYYY-MM-DD", "YYYY-MM-DDTHH:MM:SS" or "HH:MM:SS", with a
// fraction of 3, 6 or 9 digits (the fewest that show the nanoseconds
// exactly) when they are not 0, and "+00:00" after a date-time in UTC.
[[nodiscard]] std::string iso_text(Instant at, InstantKind kind, bool utc);

}  // namespace quarn

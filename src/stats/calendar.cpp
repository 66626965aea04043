/*
 * Converts between calendar dates and day numbers counted from 1970-01-01, and prints instants as
 * text. Printing splits the seconds into a day and a second of that day, turns the day into a
 * date, then appends the clock time, fraction and offset as the kind asks. All of it is integer
 * arithmetic without shared mutable state.
 */
#include "stats/calendar.hpp"

#include <cstdio>

namespace quarn {

bool is_leap_year(int64_t year) noexcept {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int days_in_month(int64_t year, int month) noexcept {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Checked before the table is indexed; the resulting 0 also makes is_calendar_date reject the
    // month, since no day is at most 0.
    if (month < 1 || month > 12) return 0;
    return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

bool is_calendar_date(int64_t year, int month, int day) noexcept {
    return year >= 1 && year <= 9999 && day >= 1 && day <= days_in_month(year, month);
}

namespace {

// Leap days from year 1 to `year` inclusive (year >= 0).
constexpr int64_t leap_days_through(int64_t year) noexcept { return year / 4 - year / 100 + year / 400; }

constexpr int kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

}  // namespace

// PERF NOTE: years of the calendar's range (1 to 9999) by whole years and a
// table of months, without the general era arithmetic civil_from_days needs.
int64_t days_from_civil(int64_t year, int month, int day) noexcept {
    // The year's own leap day counts from March on; earlier years' leap days come from
    // leap_days_through(year - 1). For 2000-03-01: 30 * 365 + (484 - 477) + 59 + 1 + 1 - 1 =
    // 11017. The month must be 1 to 12, as it indexes the table unchecked.
    const int64_t leap = month > 2 && is_leap_year(year) ? 1 : 0;
    return (year - 1970) * 365 + leap_days_through(year - 1) - leap_days_through(1969) +
           kDaysBeforeMonth[month - 1] + leap + day - 1;
}

namespace {

struct CivilDate {
    int64_t year;
    int month;
    int day;
};

CivilDate civil_from_days(int64_t days) noexcept {
    // Shifts day 0 to 0000-03-01, so years start in March and a leap day falls last. An era is 400
    // years, or 146097 days. Day 0 gives era 4, year of era 369, day of year 306, mp 10:
    // 1970-01-01.
    days += 719468;
    const int64_t era = floor_div(days, 146097);
    const int64_t day_of_era = days - era * 146097;
    const int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const int64_t mp = (5 * day_of_year + 2) / 153;
    const int day = static_cast<int>(day_of_year - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February close the March-based year, so they belong to the next calendar year.
    return {year_of_era + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

void append_fraction(std::string& out, int32_t nanos) {
    if (nanos <= 0) return;
    char digits[16];
    // The coarsest exact unit wins: 120000000 gives ".120", 5000 gives ".000005" and 1500 gives
    // ".000001500".
    if (nanos % 1000000 == 0) {
        std::snprintf(digits, sizeof digits, ".%03d", nanos / 1000000);
    } else if (nanos % 1000 == 0) {
        std::snprintf(digits, sizeof digits, ".%06d", nanos / 1000);
    } else {
        std::snprintf(digits, sizeof digits, ".%09d", nanos);
    }
    out += digits;
}

}  // namespace

std::string iso_text(Instant at, InstantKind kind, bool utc) {
    // Flooring keeps the second of day in 0 to 86399 before 1970: -1 second is day -1, second
    // 86399, or 1969-12-31T23:59:59.
    const int64_t days = floor_div(at.seconds, kSecondsPerDay);
    const int64_t second_of_day = at.seconds - days * kSecondsPerDay;
    char buffer[64];
    std::string out;
    if (kind != InstantKind::kTime) {
        const CivilDate d = civil_from_days(days);
        // Years outside 0 to 9999 carry an explicit sign, as in "+12000".
        std::snprintf(buffer, sizeof buffer, d.year >= 0 && d.year <= 9999 ? "%04lld-%02d-%02d" : "%+lld-%02d-%02d",
                      static_cast<long long>(d.year), d.month, d.day);
        out = buffer;
        if (kind == InstantKind::kDate) return out;
        out += 'T';
    }
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", static_cast<int>(second_of_day / 3600),
                  static_cast<int>(second_of_day / 60 % 60), static_cast<int>(second_of_day % 60));
    out += buffer;
    append_fraction(out, at.nanos);
    if (utc && kind == InstantKind::kDateTime) out += "+00:00";
    return out;
}

}  // namespace quarn

// What text values mean: the shape recognisers case by case (positives and
// near misses), the calendar, the 95 % verdict, day-first against
// month-first by elimination, epoch integers of time-named columns, Arrow
// time units, and merges of every split giving the one-pass figures.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "column_cells.hpp"
#include "common/byte_codec.hpp"
#include "profile/column_profile.hpp"
#include "stats/calendar.hpp"
#include "stats/state_codec.hpp"
#include "stats/text_meanings.hpp"
#include "stats/value_shapes.hpp"

namespace quarn {
namespace {

using namespace cells;

struct ShapeCase {
    const char* text;
    bool expected;
};

using Recogniser = bool (*)(const char*, size_t);

void check_table(Recogniser recognise, const std::vector<ShapeCase>& cases, const char* what) {
    for (const ShapeCase& c : cases) {
        const std::string t = c.text;
        EXPECT_EQ(recognise(t.data(), t.size()), c.expected) << what << ": '" << t << "'";
    }
}

TEST(ValueShapes, Emails) {
    check_table(is_email,
                {{"a.b@example.com", true}, {"x+tag@mail.co.uk", true}, {"o'brien@x.ie", true},
                 {"first_last@sub-domain.org", true}, {"_x@y.org", true}, {"a@b.c", false}, {"@example.com", false},
                 {"a..b@example.com", false}, {".a@example.com", false}, {"a@example", false},
                 {"a@@example.com", false}, {"a b@example.com", false}, {"a@exa_mple.com", false},
                 {"a@example.c0m", false}, {"a@-x.com", false}, {"a@x-.com", false}, {"plain words", false}},
                "email");
}

TEST(ValueShapes, Urls) {
    check_table(is_url,
                {{"http://x.org", true}, {"https://example.com/a/b?c=d#e", true}, {"HTTPS://EXAMPLE.COM", true},
                 {"ftp://files.example.net/x.tar", true}, {"http://[::1]:8080/", true}, {"http:/x.org", false},
                 {"https://", false}, {"https:///path", false}, {"https://exa mple.com", false},
                 {"https://x.org/a b", false}, {"mailto:a@b.com", false}, {"www.example.com", false},
                 {"httpx://x.org", false}},
                "url");
}

TEST(ValueShapes, Uuids) {
    check_table(is_uuid,
                {{"123e4567-e89b-12d3-a456-426614174000", true}, {"123E4567-E89B-12D3-A456-426614174000", true},
                 {"123e4567e89b12d3a456426614174000", false}, {"123e4567-e89b-12d3-a456-42661417400", false},
                 {"123e4567-e89b-12d3-a456-4266141740000", false}, {"123e4567-e89b-12d3-a456_426614174000", false},
                 {"g23e4567-e89b-12d3-a456-426614174000", false}},
                "uuid");
}

TEST(ValueShapes, IpAddresses) {
    check_table(is_ip_address,
                {{"10.0.0.1", true}, {"255.255.255.255", true}, {"0.0.0.0", true}, {"::1", true}, {"::", true},
                 {"2001:db8::ff00:42:8329", true}, {"2001:0db8:0000:0000:0000:ff00:0042:8329", true},
                 {"::ffff:192.0.2.128", true}, {"fe80::", true}, {"256.0.0.1", false}, {"10.0.0", false},
                 {"10.0.0.1.2", false}, {"10.00.0.1", false}, {"1::2::3", false}, {"2001:db8:::1", false},
                 {"12345::1", false}, {"1:2:3:4:5:6:7:8:9", false}, {"1:2:3:4:5:6:7", false}, {":1", false},
                 {"1:", false}, {"cafe", false}, {"face:book", false}},
                "ip");
}

TEST(ValueShapes, NumericTexts) {
    check_table(is_numeric_text,
                {{"1,234", true}, {"1,234,567.89", true}, {"$1,234.50", true}, {"-$5", true}, {"$-5", true},
                 {"12%", true}, {"-0.5%", true}, {"\xE2\x82\xAC" "3,000", true}, {"\xC2\xA3" "12", true},
                 {"12\xE2\x82\xAC", true}, {"42", true}, {"1,23", false}, {"12,34,567", false}, {",123", false},
                 {"1,234,", false}, {"$", false}, {"1.", false}, {"1.2.3", false}, {"12%%", false},
                 {"abc", false}, {"$$5", false}, {"1 234", false}},
                "numeric text");
}

struct DateCase {
    const char* text;
    uint8_t orders;       // bit per DateOrder under which the text is a valid date
    int separator;
    TimePart time;
    bool zoned;
};

TEST(ValueShapes, DatesAndTimes) {
    const uint8_t ymd = 1u << kYearMonthDay;
    const uint8_t dmy = 1u << kDayMonthYear;
    const uint8_t mdy = 1u << kMonthDayYear;
    const std::vector<DateCase> cases = {
        {"2024-02-29", ymd, 0, kNoTime, false},
        {"2023-02-29", 0, 0, kNoTime, false},   // not a leap year
        {"1900-02-29", 0, 0, kNoTime, false},   // century, not a leap year
        {"2000-02-29", ymd, 0, kNoTime, false}, // 400th year
        {"1969-12-31", ymd, 0, kNoTime, false},
        {"2024/01/31", ymd, 1, kNoTime, false},
        {"2024.04.31", 0, 2, kNoTime, false},
        {"31/12/2020", dmy, 1, kNoTime, false},
        {"12/31/2020", mdy, 1, kNoTime, false},
        {"05/06/2020", dmy | mdy, 1, kNoTime, false},
        {"29.02.2024", dmy, 2, kNoTime, false},
        {"13/13/2020", 0, 1, kNoTime, false},
        {"2024-01-02T03:04", ymd, 0, kHoursMinutes, false},
        {"2024-01-02 03:04:05", ymd, 0, kHoursSeconds, false},
        {"2024-01-02T03:04:05.123456Z", ymd, 0, kHoursSeconds, true},
        {"2024-01-02T03:04:05+05:30", ymd, 0, kHoursSeconds, true},
        {"2024-01-02T03:04:05-0800", ymd, 0, kHoursSeconds, true},
        {"02/01/2024 23:59", dmy | mdy, 1, kHoursMinutes, false},
        {"2024-01-02T24:00", 0, 0, kNoTime, false},
        {"2024-01-02T03:60", 0, 0, kNoTime, false},
        {"2024-01-02X03:04", 0, 0, kNoTime, false},
        {"2024-01-02T03:04:05+25:00", 0, 0, kNoTime, false},
        {"2024-01/02", 0, 0, kNoTime, false},
        {"20240102", 0, 0, kNoTime, false},
        {"1.5", 0, 0, kNoTime, false},
        {"10.0.0.1", 0, 0, kNoTime, false},
    };
    for (const DateCase& c : cases) {
        const std::string t = c.text;
        const DateReading r = read_date_time(t.data(), t.size());
        EXPECT_EQ(r.orders, c.orders) << t;
        EXPECT_FALSE(r.time_only) << t;
        if (c.orders == 0) continue;
        EXPECT_EQ(r.separator, c.separator) << t;
        EXPECT_EQ(r.time, c.time) << t;
        EXPECT_EQ(r.zoned, c.zoned) << t;
    }
    for (const char* t : {"00:00", "23:59", "7:05", "12:30:45", "12:30:45.5"}) {
        const DateReading r = read_date_time(t, std::char_traits<char>::length(t));
        EXPECT_TRUE(r.time_only) << t;
    }
    for (const char* t : {"24:00", "12:60", "12:3", "12:30:61", "123:00", "12:30:"}) {
        const DateReading r = read_date_time(t, std::char_traits<char>::length(t));
        EXPECT_FALSE(r.time_only) << t;
        EXPECT_EQ(r.orders, 0) << t;
    }
}

TEST(Calendar, InstantsAndTheirText) {
    const std::string t = "2024-01-02T03:04:05.25+01:00";
    const DateReading r = read_date_time(t.data(), t.size());
    ASSERT_EQ(r.orders, 1u << kYearMonthDay);
    EXPECT_EQ(iso_text(r.at[kYearMonthDay], InstantKind::kDateTime, true), "2024-01-02T02:04:05.250+00:00");
    EXPECT_EQ(days_from_civil(1970, 1, 1), 0);
    EXPECT_EQ(days_from_civil(1969, 12, 31), -1);
    EXPECT_EQ(days_from_civil(2000, 3, 1), 11017);
    EXPECT_EQ(iso_text(Instant{-1, 0}, InstantKind::kDateTime, false), "1969-12-31T23:59:59");
    EXPECT_EQ(iso_text(Instant{days_from_civil(1600, 2, 29) * kSecondsPerDay, 0}, InstantKind::kDate, false),
              "1600-02-29");
    EXPECT_EQ(iso_text(Instant{3661, 1000}, InstantKind::kTime, false), "01:01:01.000001");
    EXPECT_EQ(iso_text(Instant{0, 1}, InstantKind::kTime, false), "00:00:00.000000001");
    EXPECT_EQ(iso_text(instant_of_raw(-1, ArrowTimeUnit::kStampMillis), InstantKind::kDateTime, false),
              "1969-12-31T23:59:59.999");
}

TEST(TimeNames, WhichNamesSuggestTime) {
    for (const char* name : {"created_at", "ts", "TIME", "Timestamp", "event_ts", "start_time", "ts_utc", "date",
                             "login_epoch", "Updated"}) {
        EXPECT_TRUE(name_suggests_time(name)) << name;
    }
    for (const char* name : {"at", "status", "amount", "_at", "sometimes", "tsx", "count_ats"}) {
        EXPECT_FALSE(name_suggests_time(name)) << name;
    }
}

ColumnProfile profile_of(int32_t type, const Cells& run, const char* name = "c") {
    ColumnState s;
    s.name = name;
    s.type = type;
    feed(s, type, run);
    return profile_column(s, SourceKind::kDelimitedText);
}

Cells repeated(const std::vector<std::string>& good, size_t good_count, const std::vector<std::string>& bad,
               size_t bad_count) {
    Cells run;
    for (size_t i = 0; i < good_count; ++i) run.push_back(T(good[i % good.size()]));
    for (size_t i = 0; i < bad_count; ++i) run.push_back(T(bad[i % bad.size()]));
    return run;
}

TEST(Meanings, NinetyFivePercentDecides) {
    struct Case {
        std::vector<std::string> good;
        const char* meaning;
    };
    const std::vector<Case> cases = {
        {{"2024-01-02", "1969-07-20"}, "date"},
        {{"2024-01-02 10:00:00"}, "datetime"},
        {{"10:00", "23:15"}, "time"},
        {{"a@b.com", "x.y@z.org"}, "email"},
        {{"https://a.org/x"}, "url"},
        {{"123e4567-e89b-12d3-a456-426614174000"}, "uuid"},
        {{"10.1.2.3", "::1"}, "ip"},
        {{"$1,000", "12%"}, "numeric_text"},
        {{"00123", "45678"}, "code"},
    };
    for (const Case& c : cases) {
        // 95 of 100 match: the meaning; 94 of 100: none, and the mismatches counted.
        const ColumnProfile yes = profile_of(kTypeStr, repeated(c.good, 95, {"nothing at all"}, 5));
        EXPECT_EQ(yes.semantic_type, c.meaning) << c.good[0];
        EXPECT_EQ(yes.semantic_mismatch_count, 5) << c.good[0];
        const ColumnProfile no = profile_of(kTypeStr, repeated(c.good, 94, {"nothing at all"}, 6));
        EXPECT_EQ(no.semantic_type, "") << c.good[0];
    }
}

TEST(Meanings, DayFirstAgainstMonthFirstByElimination) {
    // The value that settles it comes last: never decided from the first value.
    Cells dmy = texts({"01/02/2020", "03/04/2021", "05/06/1950", "25/12/2019"});
    EXPECT_EQ(profile_of(kTypeStr, dmy).semantic_format, "DD/MM/YYYY");
    EXPECT_EQ(profile_of(kTypeStr, dmy).datetime_min, "1950-06-05");
    Cells mdy = texts({"01/02/2020", "03/04/2021", "05/06/1950", "12/25/2019"});
    EXPECT_EQ(profile_of(kTypeStr, mdy).semantic_format, "MM/DD/YYYY");
    EXPECT_EQ(profile_of(kTypeStr, mdy).datetime_min, "1950-05-06");
    EXPECT_EQ(profile_of(kTypeStr, mdy).datetime_max, "2021-03-04");
    // Nothing settles it: day-first, as documented.
    EXPECT_EQ(profile_of(kTypeStr, texts({"01/02/2020", "03/04/2021"})).semantic_format, "DD/MM/YYYY");
    // 29 February of a leap year under one order only.
    EXPECT_EQ(profile_of(kTypeStr, texts({"02/29/2024", "01/02/2020"})).semantic_format, "MM/DD/YYYY");
}

TEST(Meanings, EpochIntegersOfTimeNamedColumns) {
    const Cells seconds = ints({1700000000, 1700003600, 1710000000});
    const ColumnProfile named = profile_of(kTypeInt, seconds, "created_at");
    EXPECT_EQ(named.semantic_type, "datetime");
    EXPECT_EQ(named.semantic_format, "epoch seconds");
    EXPECT_EQ(named.datetime_min, "2023-11-14T22:13:20+00:00");
    EXPECT_EQ(named.datetime_span_seconds, 10000000.0);
    EXPECT_EQ(named.type_str, "int");
    EXPECT_EQ(profile_of(kTypeInt, seconds, "amount").semantic_type, "");
    const ColumnProfile millis = profile_of(kTypeInt, ints({1700000000123, 1700000000999}), "ts");
    EXPECT_EQ(millis.semantic_format, "epoch milliseconds");
    EXPECT_EQ(millis.datetime_max, "2023-11-14T22:13:20.999+00:00");
    EXPECT_EQ(profile_of(kTypeInt, ints({1, 2, 3}), "ts").semantic_type, "");
}

// The quick tests that route a text to the recognisers (its first byte, its
// length, the byte after its leading digits, the first match) count what the
// recognisers themselves say of each text.
TEST(Meanings, RoutingCountsWhatTheRecognisersSay) {
    const std::vector<std::string> samples = {
        "12345", "0042", "7", "1,234", "12.5", "12%", "12$", "12\xE2\x82\xAC", "12\xC2\xA3", "1,23", "-5", "$3",
        "\xE2\x82\xAC" "4", "12 Main Street", "12-ab", "1a@b.org", "12.ab@x.org", "12_a@x.org", "12%x@x.org",
        "12+x@x.org", "12'x@x.org", "1-x@x.org", "12@x.org", "12@x", "1.2.3.4", "10.0.0.256", "2001:db8::1", "1::",
        "::1", "fe80::1", "123e4567-e89b-12d3-a456-426614174000", "12345678-1234-1234-1234-123456789abc",
        "a@b.com", "x.y@z.org", "http://a.org/x", "ftp://h/", "https://", "abc", "hello world", "2024-01-02",
        "2024-01-02T10:00:00", "02/03/2024", "10:00", "23:15:59.5", "1/2/3", "12:3", "49016f4d38047292",
        "1e5", "1.5e3", "0x1F", "3 apples", "3,5 apples", "12,345,678.90%", ":", "1:", "1.", "a.", "ab@",
    };
    std::vector<std::string_view> views(samples.begin(), samples.end());
    for (size_t i = 0; i < samples.size(); ++i) {
        ColumnBlock block;
        block.type = kTypeStr;
        block.form = ValueForm::kText;
        block.rows = 1;
        block.texts = &views[i];
        TextMeanings m;
        m.update(block, false);
        const char* p = samples[i].data();
        const size_t n = samples[i].size();
        const DateReading d = read_date_time(p, n);
        const bool date = d.orders != 0 || d.time_only;
        const bool digits = !date && leading_digits(p, n) == n;
        int64_t dated = 0;
        for (const int64_t c : m.shapes) dated += c;
        EXPECT_EQ(dated, d.time_only ? 1 : __builtin_popcount(d.orders)) << samples[i];
        if (date) continue;  // a date or time counts as nothing else
        EXPECT_EQ(m.meanings[kDigitTexts], digits ? 1 : 0) << samples[i];
        EXPECT_EQ(m.meanings[kNumericTexts], is_numeric_text(p, n) ? 1 : 0) << samples[i];
        if (digits) continue;
        EXPECT_EQ(m.meanings[kUuids], is_uuid(p, n) ? 1 : 0) << samples[i];
        EXPECT_EQ(m.meanings[kIpAddresses], is_ip_address(p, n) ? 1 : 0) << samples[i];
        EXPECT_EQ(m.meanings[kEmails], is_email(p, n) ? 1 : 0) << samples[i];
        EXPECT_EQ(m.meanings[kUrls], is_url(p, n) ? 1 : 0) << samples[i];
    }
}

TEST(Meanings, SignsSpacesAndEmpties) {
    const ColumnProfile n = profile_of(kTypeInt, ints({0, -1, 5, 0, -7}));
    EXPECT_EQ(n.zero_count, 2);
    EXPECT_EQ(n.negative_count, 2);
    const ColumnProfile t = profile_of(kTypeStr, texts({" a", "b ", "c", "", "\td"}));
    EXPECT_EQ(t.leading_trailing_space_count, 3);
    EXPECT_EQ(t.empty_count, 1);
}

Cell raw_time(int64_t v) {
    Cell c = D(static_cast<double>(v));
    c.integer = v;
    return c;
}

TEST(Meanings, ArrowTimeUnits) {
    ColumnState s;
    s.name = "when";
    s.type = kTypeDatetime;
    s.meanings.arrow_unit = ArrowTimeUnit::kStampMicros;
    s.meanings.arrow_utc = true;
    feed(s, kTypeDatetime, {raw_time(1), raw_time(-1500000), null(), raw_time(1), raw_time(86400000000)});
    const ColumnProfile p = profile_column(s, SourceKind::kArrow);
    EXPECT_EQ(p.semantic_type, "datetime");
    EXPECT_EQ(p.datetime_min, "1969-12-31T23:59:58.500+00:00");
    EXPECT_EQ(p.datetime_max, "1970-01-02T00:00:00+00:00");
    EXPECT_EQ(p.datetime_distinct_count, 3);
    int64_t total = 0;
    for (const int64_t c : p.time_histogram) total += c;
    EXPECT_EQ(total, 4);
}

// Every split of the cells into two parts merges to the one-pass figures.
TEST(Meanings, EverySplitMergesToOnePass) {
    Cells run = texts({"05/06/2020", "07/08/1960", "2024-02-29", "a@b.com", " x", "", "10:00"});
    for (int i = 0; i < 40; ++i) run.push_back(T(std::to_string(i + 1) + "/02/19" + std::to_string(50 + i)));
    for (int i = 0; i < 600; ++i) run.push_back(T("2020-01-01T00:00:" + std::to_string(10 + i % 50)));
    const auto figures = [](const ColumnState& s) { return profile_column(s, SourceKind::kDelimitedText); };
    ColumnState one;
    one.name = "c";
    feed(one, kTypeStr, run, 7);
    const ColumnProfile expected = figures(one);
    for (size_t cut = 0; cut <= run.size(); cut += 13) {
        ColumnState a;
        ColumnState b;
        a.name = b.name = "c";
        feed(a, kTypeStr, Cells(run.begin(), run.begin() + static_cast<std::ptrdiff_t>(cut)), 5);
        feed(b, kTypeStr, Cells(run.begin() + static_cast<std::ptrdiff_t>(cut), run.end()), 11);
        a.merge(b);
        const ColumnProfile got = figures(a);
        EXPECT_EQ(got.semantic_type, expected.semantic_type) << cut;
        EXPECT_EQ(got.semantic_format, expected.semantic_format) << cut;
        EXPECT_EQ(got.datetime_min, expected.datetime_min) << cut;
        EXPECT_EQ(got.datetime_max, expected.datetime_max) << cut;
        EXPECT_EQ(got.time_histogram, expected.time_histogram) << cut;
        EXPECT_EQ(got.semantic_mismatch_count, expected.semantic_mismatch_count) << cut;
        EXPECT_EQ(got.leading_trailing_space_count, expected.leading_trailing_space_count) << cut;
        EXPECT_EQ(got.empty_count, expected.empty_count) << cut;
    }
}

// Far more distinct seconds than buckets: the span coarsens, and any split
// ends at the same level with the same counts.
TEST(TimeSpans, CoarseningDoesNotDependOnTheSplit) {
    std::vector<Instant> instants;
    for (int64_t i = 0; i < 5000; ++i) instants.push_back(Instant{(i * 7919) % 100003 - 40000, 0});
    TimeSpan one;
    for (const Instant& at : instants) one.add(at);
    EXPECT_GT(one.level, 0);
    for (size_t cut : {size_t{1}, size_t{600}, size_t{2500}, size_t{4999}}) {
        TimeSpan a;
        TimeSpan b;
        for (size_t i = 0; i < instants.size(); ++i) (i < cut ? a : b).add(instants[i]);
        a.merge(b);
        EXPECT_EQ(a.level, one.level) << cut;
        EXPECT_EQ(a.histogram(), one.histogram()) << cut;
        const auto x = a.sorted_buckets();
        const auto y = one.sorted_buckets();
        ASSERT_EQ(x.size(), y.size());
        for (size_t i = 0; i < x.size(); ++i) {
            EXPECT_EQ(x[i].key, y[i].key);
            EXPECT_EQ(x[i].count, y[i].count);
        }
    }
}

TEST(TimeSpans, DistinctValuesStopPastTheirCap) {
    TimeSpan a;
    a.track_distinct = true;
    for (int64_t i = 0; i < static_cast<int64_t>(TIME_DISTINCT_MAX); ++i) a.add_raw(i);
    EXPECT_EQ(a.distinct_count(), static_cast<int64_t>(TIME_DISTINCT_MAX));
    TimeSpan b;
    b.track_distinct = true;
    b.add_raw(-5);
    TimeSpan c = a;
    c.merge(b);
    EXPECT_EQ(c.distinct_count(), -1);
    b.merge(a);
    EXPECT_EQ(b.distinct_count(), -1);
}

// --- Texts held by the exact set, counted once per distinct text ----------------

// Every count of a TextMeanings and every figure of its spans, as text.
std::string all_counts(const TextMeanings& m) {
    std::ostringstream o;
    for (const int64_t n : m.shapes) o << n << ' ';
    o << "| zoned " << m.zoned << " |";
    for (const int64_t n : m.meanings) o << ' ' << n;
    o << " | spaced " << m.spaced << " empty " << m.empty << " zeros " << m.zeros << " negatives " << m.negatives
      << " epochs " << m.epoch_seconds << ' ' << m.epoch_millis;
    for (const TimeSpan& span : m.spans) {
        o << "\nspan " << span.count << " [" << span.min.seconds << '.' << span.min.nanos << ", " << span.max.seconds
          << '.' << span.max.nanos << "] level " << span.level << ':';
        for (const TimeBucket& b : span.sorted_buckets()) o << ' ' << b.key << 'x' << b.count;
    }
    return o.str();
}

// The oracle: every text cell counted one by one, as update counts a text block.
TextMeanings per_cell(const Cells& run) {
    OwnedBlock owned;
    lay_out(owned, kTypeStr, run);
    TextMeanings m;
    m.update(owned.block, false);
    return m;
}

// Texts of every shape: `distinct` of them (0: every cell its own), `cells` cells.
Cells shaped_texts(size_t cells, size_t distinct) {
    static const std::vector<std::function<std::string(size_t)>> kShapes = {
        [](size_t i) { return std::to_string(1 + i % 28) + "/0" + std::to_string(1 + i % 9) + "/" + std::to_string(1950 + i % 70); },
        [](size_t i) { return "2021-0" + std::to_string(1 + i % 9) + "-1" + std::to_string(i % 10) + "T10:00:" + std::to_string(10 + i % 50) + "+01:00"; },
        [](size_t i) { return std::to_string(10 + i % 14) + ":" + std::to_string(10 + i % 50); },
        [](size_t i) { return "user" + std::to_string(i) + "@example.org"; },
        [](size_t i) { return "https://host" + std::to_string(i) + ".org/x"; },
        [](size_t i) { return "10.0." + std::to_string(i % 256) + "." + std::to_string(i / 256 % 256); },
        [](size_t i) { return "$" + std::to_string(1 + i % 9) + "," + std::to_string(100 + i % 900); },
        [](size_t i) { return "00" + std::to_string(i); },
        [](size_t i) { return " padded " + std::to_string(i); },
        [](size_t) { return std::string(); },
        [](size_t i) { return "word" + std::to_string(i); },
        [](size_t i) { return "123e4567-e89b-12d3-a456-" + std::to_string(426614174000 + i); },
    };
    Cells run;
    for (size_t c = 0; c < cells; ++c) {
        const size_t i = distinct == 0 ? c : c * 7919 % distinct;
        run.push_back(T(kShapes[i % kShapes.size()](i / kShapes.size())));
        if (c % 17 == 5) run.push_back(null());
    }
    return run;
}

Cells part_of(const Cells& run, size_t from, size_t to) {
    return Cells(run.begin() + static_cast<std::ptrdiff_t>(from), run.begin() + static_cast<std::ptrdiff_t>(to));
}

ColumnState read_back_column(const ColumnState& column) {
    ByteWriter out;
    write_column_state(out, column);
    const std::string bytes = out.take();
    ByteReader in(bytes.data(), bytes.size());
    ColumnState back;
    read_column_state(in, back);
    return back;
}

// A text column counts the texts its exact set holds once per distinct text,
// with its count; whether the set lives, gives up within a block (past its
// byte budget in the small list or in the table, past its cap in a merge),
// gave up before the first value, or was merged or read back from bytes on
// the way, and whether the texts repeat enough to be counted per distinct
// text at all, the meanings are those of counting every cell.
TEST(Meanings, HeldTextsCountAsEveryCell) {
    struct Case {
        const char* what;
        bool gives_up;  // the whole's text set ends given up
        Cells run;
        size_t budget;  // the exact sets' byte budget of each part
        std::vector<size_t> cuts;
        int gave_up = -1;  // the part whose sets gave up before its first value
        std::function<ColumnState(std::vector<ColumnState>&)> combine;
    };
    const auto merged_in_order = [](std::vector<ColumnState>& parts) {
        ColumnState whole = parts[0];
        for (size_t k = 1; k < parts.size(); ++k) whole.merge(parts[k]);
        return whole;
    };
    const Cells few = shaped_texts(3000, 40);
    const Cells many = shaped_texts(4000, 0);
    const Cells rarely_repeated = shaped_texts(20000, 12000);  // counted per cell once the set is checked
    const Cells past_cap = shaped_texts(3 * 60000, 0);  // about 105,000 distinct texts
    std::vector<Case> cases = {
        {"few distinct, the set lives", false, few, SIZE_MAX, {}, -1, merged_in_order},
        {"texts repeated less than four times each", false, rarely_repeated, SIZE_MAX, {}, -1, merged_in_order},
        {"gives up in the small list", true, many, 600, {}, -1, merged_in_order},
        {"gives up in the table", true, many, 20000, {}, -1, merged_in_order},
        {"gave up before the first value", true, many, SIZE_MAX, {}, 0, merged_in_order},
        {"three parts, the merged set lives", false, few, SIZE_MAX, {700, 2100}, -1, merged_in_order},
        {"three parts, the middle one gave up", true, few, SIZE_MAX, {1000, 1500}, 1, merged_in_order},
        {"three parts, the merge passes the cap", true, past_cap, SIZE_MAX, {60000, 120000}, -1, merged_in_order},
        {"a part read back from bytes, then merged", false, few, SIZE_MAX, {1500}, -1, [](std::vector<ColumnState>& parts) {
             ColumnState whole = read_back_column(parts[0]);
             whole.merge(parts[1]);
             return whole;
         }},
        {"merged with a part read back from bytes", true, many, 20000, {2500}, -1, [](std::vector<ColumnState>& parts) {
             ColumnState whole = parts[0];
             whole.merge(read_back_column(parts[1]));
             return read_back_column(whole);
         }},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<size_t> bounds = {0};
        bounds.insert(bounds.end(), c.cuts.begin(), c.cuts.end());
        bounds.push_back(c.run.size());
        std::vector<ColumnState> parts;
        for (size_t k = 0; k + 1 < bounds.size(); ++k) {
            ColumnState part;
            part.name = "c";
            part.type = kTypeStr;
            part.distinct.set_budget = c.budget;
            if (static_cast<int>(k) == c.gave_up) part.give_up_sets(DistinctValues::kTextSet);
            feed(part, kTypeStr, part_of(c.run, bounds[k], bounds[k + 1]), 97);
            parts.push_back(std::move(part));
        }
        const ColumnState whole = c.combine(parts);
        ASSERT_EQ(whole.distinct.strings_overflowed, c.gives_up);
        EXPECT_EQ(all_counts(whole.all_meanings()), all_counts(per_cell(c.run)));
        EXPECT_EQ(all_counts(read_back_column(whole).all_meanings()), all_counts(per_cell(c.run)));
    }
}

}  // namespace
}  // namespace quarn

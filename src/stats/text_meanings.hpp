// What a column's values mean beside their type: dates, date-times and times
// in the common spellings, e-mail addresses, URLs, UUIDs, IP addresses,
// numbers written as text, codes that keep leading zeros, epoch numbers of
// columns named for time, and the dates, times and timestamps of Arrow
// columns; with the counts of values with surrounding spaces, empty texts,
// zeros and negative numbers.
//
// Contract:
// - update(block, time_name) counts every value of the block once per shape
//   it matches (value_shapes.hpp reads the shapes); the shapes' counts are
//   exact, so merge(later) in input order gives the one-pass counts for any
//   split, and the verdict, made only in finalize, is the one-pass verdict.
//   A text counted by count_texts or count_text counts as update counts it
//   in a text block, and a text counted with weight w as w such texts.
// - A shape is the column's meaning when it matches at least 95 % of the
//   column's values (finalize's `values`): of the date and time shapes the
//   one with the most matches (a tie between day-first and month-first goes
//   to day-first: no value told them apart), then "uuid", "ip", "email",
//   "url", "code", "numeric_text" in this order.
// - Integer columns whose name suggests time (name_suggests_time) count their
//   values between 1980-01-01 and 2100-01-01 as epoch seconds, or as epoch
//   milliseconds in the same range; the column keeps its type.
// - Integer columns read from text see their fields' bytes (block.texts): a
//   value written with a leading zero makes the column a "code" (when no
//   value is negative).
// - Arrow date, time and timestamp columns (arrow_unit set by the owner)
//   count their raw values exactly: min, max, buckets and the distinct
//   values up to TIME_DISTINCT_MAX.
// - The hot loops allocate nothing but a time span's bucket table on its
//   first instant; each decides by the block's form once.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "stats/column_block.hpp"
#include "stats/time_span.hpp"
#include "stats/value_shapes.hpp"

namespace quarn {

// The unit of an Arrow date, time or timestamp column's raw values.
enum class ArrowTimeUnit : uint8_t {
    kNone = 0,
    kDateDays, kDateMillis,
    kTimeSeconds, kTimeMillis, kTimeMicros, kTimeNanos,
    kStampSeconds, kStampMillis, kStampMicros, kStampNanos,
};
constexpr uint8_t kArrowTimeUnitLast = static_cast<uint8_t>(ArrowTimeUnit::kStampNanos);

// The instant of a raw Arrow value in its unit (exact: floor division).
[[nodiscard]] Instant instant_of_raw(int64_t raw, ArrowTimeUnit unit) noexcept;

// Whether a column's name suggests that its integers are points in time:
// compared without case, the name is "ts", "time", "timestamp", "date",
// "datetime", "epoch" or "created"/"updated"/"modified"/"deleted", or ends in
// "_at", "_ts", "_time", "_timestamp", "_date", "_epoch", or starts with
// "ts_", "time_" or "timestamp_".
[[nodiscard]] bool name_suggests_time(std::string_view name) noexcept;

// Date and time shapes: the date shapes by order, separator and time part,
// then the two times of day.
constexpr int kDateShapes = kDateOrders * kDateSeparators * kTimeParts;
constexpr int kTimeShapes = kDateShapes + 2;

enum MeaningCount : uint8_t {
    kEmails, kUrls, kUuids, kIpAddresses, kNumericTexts,
    kDigitTexts,      // texts of digits only
    kLeadingZeros,    // digits with a leading zero (texts, or the fields of integers)
    kMeaningCounts,
};

// The spans of instants: one per date order, the times of day, and the
// numbers (epoch integers or Arrow raw values).
enum SpanIndex : uint8_t { kSpanTimeOfDay = kDateOrders, kSpanNumbers = kDateOrders + 1, kSpans = kDateOrders + 2 };

struct MeaningFigures {
    std::string semantic_type;        // empty: none
    std::string semantic_format;
    std::string datetime_min;         // ISO 8601; empty unless a date, datetime or time
    std::string datetime_max;
    double datetime_span_seconds = 0.0;
    std::array<int64_t, TIME_HISTOGRAM_BINS> time_histogram{};
    int64_t datetime_distinct_count = -1;
    int64_t semantic_mismatch_count = 0;
    int64_t leading_trailing_space_count = 0;
    int64_t empty_count = 0;
    int64_t zero_count = 0;
    int64_t negative_count = 0;
};

struct TextMeanings {
    std::array<int64_t, kTimeShapes> shapes{};
    int64_t zoned = 0;                          // date-times written with a zone
    std::array<int64_t, kMeaningCounts> meanings{};
    int64_t spaced = 0;                         // texts with a leading or trailing space
    int64_t empty = 0;                          // empty texts
    int64_t zeros = 0;                          // numbers equal to 0
    int64_t negatives = 0;                      // numbers below 0
    int64_t epoch_seconds = 0;
    int64_t epoch_millis = 0;
    ArrowTimeUnit arrow_unit = ArrowTimeUnit::kNone;
    bool arrow_utc = false;                     // an Arrow timestamp with a zone: its instants are UTC
    std::array<TimeSpan, kSpans> spans;

    void update(const ColumnBlock& block, bool time_name);
    // Texts counted as update counts those of a text block: texts[rows[i]]
    // for i < count once each, or one text `weight` times.
    void count_texts(const std::string_view* texts, const uint32_t* rows, size_t count);
    void count_text(std::string_view text, int64_t weight);
    // Zeros and negatives of a run of numbers (the column gathers them once).
    void count_signs(const double* x, size_t count) noexcept;
    // The numbers of a side whose numbers do not count in the merged column
    // (take_signs false) leave the zeros and negatives alone.
    void merge(const TextMeanings& later, bool take_signs);
    void drop_signs() noexcept { zeros = negatives = 0; }
    // `values`: the column's non-null cells.
    [[nodiscard]] MeaningFigures finalize(int32_t type, int64_t values) const;
};

}  // namespace quarn

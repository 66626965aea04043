#include "text_input/type_inference.hpp"

#include <cstring>
#include <string>
#include <string_view>

#include "text_input/scanner.hpp"
#include "text_input/value_classify.hpp"

namespace quarn {

namespace {

constexpr size_t kSampleRecords = 5000;
constexpr size_t kMaxRecordBytes = size_t{64} << 20;  // 67,108,864

struct Line {
    const char* bytes;  // first byte, in the mapping
    size_t length;      // without the LF and one trailing CR
};

// The line at pos (up to the next LF or the end); moves pos past its LF.
Line next_line(const char* data, size_t length, size_t& pos) noexcept {
    const char* begin = data + pos;
    const auto* lf = static_cast<const char*>(std::memchr(begin, '\n', length - pos));
    const char* end = lf != nullptr ? lf : data + length;
    pos = lf != nullptr ? static_cast<size_t>(lf - data) + 1 : length;
    if (end > begin && end[-1] == '\r') {
        --end;
    }
    return {begin, static_cast<size_t>(end - begin)};
}

void vote(std::string_view field, TypeVotes& votes) noexcept {
    switch (classify_field(field.data(), field.size())) {
    case kTypeBool:
        ++votes.bool_votes;
        break;
    case kTypeInt:
        ++votes.int_votes;
        if (field.size() == 1 && (field[0] == '0' || field[0] == '1')) {
            ++votes.zero_one_votes;
        }
        break;
    case kTypeFloat:
        ++votes.float_votes;
        break;
    default:
        ++votes.other_votes;
        break;
    }
}

inline ColumnType numeric_type(const TypeVotes& votes) noexcept {
    return votes.float_votes > 0 ? kTypeFloat : kTypeInt;
}

}  // namespace

ColumnType decide_column_type(const TypeVotes& votes) noexcept {
    const int64_t b = votes.bool_votes;
    const int64_t i = votes.int_votes;
    const int64_t f = votes.float_votes;
    const int64_t o = votes.other_votes;
    const int64_t total = b + i + f + o;  // zero-one votes are int votes already
    if (total == 0) {
        return kTypeUnknown;
    }
    if (o == 0) {
        if (b > 0 && i == votes.zero_one_votes && f == 0) {
            return kTypeBool;
        }
        return numeric_type(votes);
    }
    const auto x = static_cast<double>(total);
    if (b > 0 && static_cast<double>(b) >= 0.8 * x) {
        return kTypeBool;
    }
    if (static_cast<double>(i + f) >= 0.98 * x && o <= 2) {
        return numeric_type(votes);
    }
    return kTypeStr;
}

std::vector<int32_t> infer_column_types(const char* data, size_t length,
                                        const ProfileOptions& options, size_t column_count) {
    std::vector<int32_t> hints(column_count, kTypeUnknown);
    if (data == nullptr || length == 0) {
        return hints;
    }
    const uint8_t quote = options.quote_char;
    const uint8_t escape = options.escape_char;
    const std::string_view null_value = options.null_value;

    size_t pos = 0;
    if (options.has_header) {
        // The header record is skipped whole, quoted line breaks included; a
        // byte-order mark lies inside it.
        uint64_t after_header = length;
        static_cast<void>(record_end(data, 0, length, quote, escape, after_header));
        pos = static_cast<size_t>(after_header);
    }

    std::vector<TypeVotes> votes(column_count);
    FieldList fields;
    fields.reserve(column_count + 4);
    std::string spanning;  // a record that continues over several lines
    size_t records = 0;
    while (records < kSampleRecords && pos < length) {
        const Line line = next_line(data, length, pos);
        if (line.length == 0) {
            continue;
        }
        const char* record = line.bytes;
        size_t record_length = line.length;
        // The walk keeps the quote state of the growing record, so each
        // appended line is walked once rather than the whole record again.
        QuoteWalk walk;
        if (ends_in_open_quote(record, record_length, quote, escape, walk)) {
            bool abandoned = false;
            spanning.clear();
            // The first line is copied only when another one follows; the size
            // limit is checked before any copy, so no over-long text is copied.
            while (pos < length) {
                const size_t held = spanning.empty() ? line.length : spanning.size();
                if (held > kMaxRecordBytes) {
                    abandoned = true;
                    break;
                }
                if (spanning.empty()) {
                    spanning.assign(line.bytes, line.length);
                }
                const Line more = next_line(data, length, pos);
                spanning.push_back('\n');
                spanning.append(more.bytes, more.length);
                if (!ends_in_open_quote(spanning.data(), spanning.size(), quote, escape, walk)) {
                    break;
                }
            }
            if (abandoned) {
                return hints;
            }
            if (!spanning.empty()) {
                record = spanning.data();
                record_length = spanning.size();
            }
        }
        split_record_tls(record, record_length, options.delimiter, quote, escape, fields);
        // Fields beyond the last column are ignored; missing ones count as
        // empty, which is null and gives no vote.
        const size_t present = fields.size() < column_count ? fields.size() : column_count;
        for (size_t c = 0; c < present; ++c) {
            const std::string_view field = fields[c];
            if (is_null_field(field.data(), field.size(), options.null_words) ||
                (!null_value.empty() && field == null_value)) {
                continue;
            }
            vote(field, votes[c]);
        }
        ++records;
    }
    for (size_t c = 0; c < column_count; ++c) {
        hints[c] = decide_column_type(votes[c]);
    }
    return hints;
}

}  // namespace quarn

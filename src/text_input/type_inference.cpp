/*
 * Samples the first records of delimited text and turns the look of their fields into one type
 * hint per column. infer_column_types has add_type_votes walk the records and tally each non-null
 * field, then passes each column's tally to decide_column_type. The vector of TypeVotes is all
 * that links the two steps: its size sets how many columns are read, and its counts are added to,
 * not reset, so several texts can vote into the same vector.
 */
#include "text_input/type_inference.hpp"

#include <cstring>
#include <string>
#include <string_view>

#include "text_input/record_walker.hpp"
#include "text_input/scanner.hpp"
#include "text_input/value_classify.hpp"

namespace quarn {

namespace {

void vote(std::string_view field, TypeVotes& votes) noexcept {
    switch (classify_field(field.data(), field.size())) {
    case kTypeBool:
        ++votes.bool_votes;
        break;
    case kTypeInt:
        ++votes.int_votes;
        // A lone 0 or 1 is counted here as well as in int_votes, so decide_column_type can tell
        // flags from other numbers; 01 and +1 count as plain ints.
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
    // One float vote is enough: 1, 2 and 2.5 together give kTypeFloat.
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
        // Ints fit a bool column only if each is a lone 0 or 1: yes, no, 1 gives kTypeBool. With
        // no bool word at all, a column of 0 and 1 stays kTypeInt.
        if (b > 0 && i == votes.zero_one_votes && f == 0) {
            return kTypeBool;
        }
        return numeric_type(votes);
    }
    const auto x = static_cast<double>(total);
    if (b > 0 && static_cast<double>(b) >= 0.8 * x) {
        return kTypeBool;
    }
    // Both limits must hold. 99 ints and 1 other give kTypeInt, but 997 ints and 3 others give
    // kTypeStr although the share is above 0.98.
    if (static_cast<double>(i + f) >= 0.98 * x && o <= 2) {
        return numeric_type(votes);
    }
    return kTypeStr;
}

size_t add_type_votes(const char* data, size_t length, const ProfileOptions& options,
                      std::vector<TypeVotes>& votes, size_t max_records, bool& abandoned) {
    abandoned = false;
    if (data == nullptr || length == 0 || max_records == 0) {
        return 0;
    }
    const size_t column_count = votes.size();
    const uint64_t total = length;
    uint64_t pos = first_record_offset(data, total);
    const RecordFormat format = detect_record_format(data, total, options.delimiter,
                                                     options.quote_char, options.escape_char);

    RecordReader reader = make_record_reader(data, total, format);
    FieldList fields;
    fields.reserve(column_count + 4);
    std::string scratch;
    size_t records = 0;
    bool header = options.has_header;  // the header record is skipped whole
    // PERF NOTE: each record is walked once, in place in the mapping, quoted
    // line breaks included; nothing is copied or walked again.
    while (records < max_records && pos < total) {
        bool too_long = false;
        const RecordEnd record = read_record(reader, pos, fields, scratch, too_long);
        if (too_long) {
            abandoned = true;
            // Votes of the records before this one stay in votes, so the caller must check
            // abandoned before using them.
            return records;
        }
        // Must be computed before pos moves on, since it compares the record's end with its start.
        const bool blank = record.content_end == pos;
        pos = record.next;
        if (header || blank) {
            header = false;
            continue;
        }
        // Fields beyond the last column are ignored; missing ones count as
        // empty, which is null and gives no vote.
        const size_t present = fields.size() < column_count ? fields.size() : column_count;
        for (size_t c = 0; c < present; ++c) {
            const std::string_view field = fields[c];
            if (is_null_text(options, field)) continue;
            vote(field, votes[c]);
        }
        // Counts the record even if all its fields were null; the header and blank records do not
        // use up max_records.
        ++records;
    }
    return records;
}

std::vector<int32_t> infer_column_types(const char* data, size_t length,
                                        const ProfileOptions& options, size_t column_count) {
    // Filled with kTypeUnknown first, so the early return below gives a full-length result.
    std::vector<int32_t> hints(column_count, kTypeUnknown);
    std::vector<TypeVotes> votes(column_count);
    bool abandoned = false;
    add_type_votes(data, length, options, votes, kTypeSampleRecords, abandoned);
    if (abandoned) {
        return hints;  // an over-long record abandons the sample
    }
    for (size_t c = 0; c < column_count; ++c) {
        hints[c] = decide_column_type(votes[c]);
    }
    return hints;
}

}  // namespace quarn

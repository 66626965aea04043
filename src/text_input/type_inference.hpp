// Column type inference from a sample of the first records of a file.
//
// Contract: reads at most the first 5000 non-empty records of data[0, length)
// (after the header record when has_header is set), found and split by the
// record walker in one pass, never outside the data, and returns one type
// code per column: kTypeUnknown when the column got no vote, else kTypeInt,
// kTypeFloat, kTypeStr or kTypeBool. A record longer than the record limit
// abandons the sample: every hint stays kTypeUnknown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/column_type.hpp"
#include "common/profile_options.hpp"

namespace quarn {

// The votes of one column's sampled non-null fields.
struct TypeVotes {
    int64_t bool_votes = 0;      // classified bool
    int64_t int_votes = 0;       // classified int
    int64_t zero_one_votes = 0;  // int votes whose field is the single byte 0 or 1
    int64_t float_votes = 0;     // classified float
    int64_t other_votes = 0;     // classified anything else
};

// The hint the votes give (the vote table; fractions in double precision).
[[nodiscard]] ColumnType decide_column_type(const TypeVotes& votes) noexcept;

// Records the type sample reads at most.
constexpr size_t kTypeSampleRecords = 5000;

// Adds to votes (one entry per column) the votes of the first non-empty
// records of the mapped text, at most max_records of them (after the header
// record when has_header is set), and returns how many records voted. A
// record longer than the record limit stops the sample and sets abandoned.
// Several files read as one table vote in turn until the sample is full.
size_t add_type_votes(const char* data, size_t length, const ProfileOptions& options,
                      std::vector<TypeVotes>& votes, size_t max_records, bool& abandoned);

// One type hint per column (column_count entries) from the first records of
// the mapped text; options supplies delimiter, quote_char, escape_char,
// has_header and null_value.
[[nodiscard]] std::vector<int32_t> infer_column_types(const char* data, size_t length,
                                                      const ProfileOptions& options,
                                                      size_t column_count);

}  // namespace quarn

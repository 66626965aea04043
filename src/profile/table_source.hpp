// Where a table's rows came from: the facts its statistics do not hold, which
// decide the few rules that differ between the inputs when a profile is
// assembled.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quarn {

enum class SourceKind : uint8_t {
    // A delimited text file: mismatch counts published; int and float
    // listings cut to 100 values, str and datetime listings published whole;
    // file_name is the part of the path after its last separator; the
    // correlation step keeps its width rule.
    kDelimitedText,
    // Arrow record batches: no mismatch counts; every listing cut to 100
    // values; file_path and file_name are both the name given; every kept
    // pair list is reported, with no width rule.
    kArrow,
};

struct TableSource {
    SourceKind kind = SourceKind::kDelimitedText;
    std::string path;                       // the file's path, or the name an Arrow table was given
    std::optional<int64_t> announced_rows;  // a row count to report instead of the rows fed (unchecked)
    bool is_sampled = false;                // only part of the rows was read on purpose
    double scan_time_ms = 0.0;              // time of the reading and merging
    bool correlate = false;                 // delimited text: correlations asked for whatever the width
    std::string delimiter;                  // delimited text: the field delimiter
};

}  // namespace quarn

/*
 * Renders a dataset profile as JSON by appending to a single string, in a fixed order of members.
 * to_json writes the table's own figures, then one object per column through append_column, then
 * one per correlation. The value helpers write no separators: whoever calls them adds the comma
 * and the line break, so a new member must bring its own.
 */
#include "results/json_report.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace quarn {

namespace {

// Writes a quoted JSON string. Bytes from 0x80 up pass through unchanged, so text comes out in the
// encoding it came in.
void append_text(std::string& out, const std::string& text) {
    out += '"';
    // Unsigned matters: as a negative signed char, a byte such as 0xC3 would pass the test below
    // 0x20 and be escaped as a control character.
    for (unsigned char c : text) {
        switch (c) {
            case 0x08: out += "\\b"; break;
            case 0x09: out += "\\t"; break;
            case 0x0A: out += "\\n"; break;
            case 0x0C: out += "\\f"; break;
            case 0x0D: out += "\\r"; break;
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
}

void append_int(std::string& out, int64_t value) {
    char buf[32];
    // The cast matches %lld on platforms where int64_t is a plain long. The longest value takes 20
    // characters with its sign.
    std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(value));
    out += buf;
}

// Six decimals, never an exponent: 0.0000004 comes out as 0.000000.
void append_real(std::string& out, double value) {
    // "%f" of the largest double needs 316 bytes.
    char buf[400];
    std::snprintf(buf, sizeof buf, "%f", value);
    out += buf;
}

void append_bool(std::string& out, bool value) { out += value ? "true" : "false"; }

// A summary is a real only when the column is numeric, has enough values and
// the value is finite; otherwise the JSON null.
void append_summary(std::string& out, double value, bool present) {
    // The constant is the largest finite double. A comparison with NaN is false, so NaN becomes
    // null just as both infinities do; JSON has no number for any of them.
    if (present && std::fabs(value) <= 1.7976931348623157e308) {
        append_real(out, value);
    } else {
        out += "null";
    }
}

// The key is not escaped, so it must be a plain literal without quotes or backslashes.
void open_member(std::string& out, const char* indent, const char* key) {
    out += indent;
    out += '"';
    out += key;
    out += "\": ";
}

void append_column(std::string& out, const ColumnProfile& c) {
    const char* in = "      ";
    // Without valid values the moments and extremes hold no result, so this flag turns them into
    // null instead of a misleading 0.
    const bool has_values = is_numeric(c) && c.valid_count > 0;

    out += "    {\n";
    open_member(out, in, "name"); append_text(out, c.name); out += ",\n";
    open_member(out, in, "type"); append_text(out, c.type_str); out += ",\n";
    // The order of this table is the order in the report.
    const std::pair<const char*, int64_t> counts[] = {
        {"total_count", c.total_count},       {"null_count", c.null_count},
        {"non_null_count", c.non_null_count}, {"valid_count", c.valid_count},
        {"missing_count", c.missing_count},   {"invalid_count", c.invalid_count},
        {"parse_error_count", c.parse_error_count},
        {"type_mismatch_count", c.type_mismatch_count},
    };
    for (const auto& [key, value] : counts) {
        open_member(out, in, key); append_int(out, value); out += ",\n";
    }
    open_member(out, in, "null_pct"); append_real(out, c.null_pct); out += ",\n";
    open_member(out, in, "unique_approx"); append_int(out, c.unique_approx); out += ",\n";
    open_member(out, in, "unique_exact"); append_int(out, c.unique_exact); out += ",\n";
    open_member(out, in, "mean"); append_summary(out, c.mean, has_values); out += ",\n";
    open_member(out, in, "std");
    // A spread needs two values: a column with one valid value reports its mean but a null std.
    append_summary(out, c.stddev, has_values && c.valid_count > 1); out += ",\n";
    open_member(out, in, "val_min"); append_summary(out, c.val_min, has_values); out += ",\n";
    open_member(out, in, "val_max"); append_summary(out, c.val_max, has_values); out += ",\n";
    open_member(out, in, "top_values");
    out += '[';
    for (size_t i = 0; i < c.top_values.size(); ++i) {
        if (i) out += ", ";
        append_text(out, c.top_values[i]);
    }
    out += "],\n";
    // Written for every column whatever its type, and always with kHistogramBins entries.
    open_member(out, in, "histogram_bins");
    out += '[';
    for (size_t i = 0; i < c.histogram_bins.size(); ++i) {
        if (i) out += ", ";
        append_int(out, c.histogram_bins[i]);
    }
    // Ends without a comma or line break, since only to_json knows whether another column follows.
    out += "]\n    }";
}

void append_correlation(std::string& out, const CorrelationResult& r) {
    out += "    {\"col_a\": "; append_text(out, r.col_a);
    out += ", \"col_b\": "; append_text(out, r.col_b);
    out += ", \"r\": "; append_real(out, r.r);
    out += ", \"direction\": "; append_text(out, r.direction);
    out += ", \"strength\": "; append_text(out, r.strength);
    out += '}';
}

}  // namespace

std::string to_json(const DatasetProfile& p) {
    std::string out;
    // Room for 512 bytes per column and eight such shares for the rest: 10 columns reserve 9216
    // bytes. It only saves reallocations; a longer report still grows the string.
    out.reserve((p.columns.size() + 8) * 512);
    const char* in = "  ";
    out += "{\n";
    open_member(out, in, "file_name"); append_text(out, p.file_name); out += ",\n";
    open_member(out, in, "file_path"); append_text(out, p.file_path); out += ",\n";
    open_member(out, in, "num_rows"); append_int(out, p.num_rows); out += ",\n";
    open_member(out, in, "num_cols"); append_int(out, p.num_cols); out += ",\n";
    open_member(out, in, "num_numeric"); append_int(out, p.num_numeric); out += ",\n";
    open_member(out, in, "num_string"); append_int(out, p.num_string); out += ",\n";
    open_member(out, in, "overall_null_pct"); append_real(out, p.overall_null_pct); out += ",\n";
    open_member(out, in, "total_null_cells"); append_int(out, p.total_null_cells); out += ",\n";
    open_member(out, in, "total_cells"); append_int(out, p.total_cells); out += ",\n";
    open_member(out, in, "scan_time_ms"); append_real(out, p.scan_time_ms); out += ",\n";
    open_member(out, in, "is_sampled"); append_bool(out, p.is_sampled); out += ",\n";
    open_member(out, in, "correlation_skipped"); append_bool(out, p.correlation_skipped); out += ",\n";

    out += "  \"columns\": [\n";
    for (size_t i = 0; i < p.columns.size(); ++i) {
        append_column(out, p.columns[i]);
        // JSON allows no comma after the last element: of three columns, the first two end in a
        // comma and the third in a bare line break.
        out += i + 1 < p.columns.size() ? ",\n" : "\n";
    }
    out += "  ],\n";

    out += "  \"correlations\": [\n";
    for (size_t i = 0; i < p.correlations.size(); ++i) {
        append_correlation(out, p.correlations[i]);
        out += i + 1 < p.correlations.size() ? ",\n" : "\n";
    }
    out += "  ]\n}\n";
    return out;
}

}  // namespace quarn

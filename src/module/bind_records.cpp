/*
 * Exposes the finished profile records to Python as ColumnProfile, CorrelationResult and
 * DatasetProfile. Plain numbers are bound straight to their fields; names and paths pass through
 * python_text, and column values pass through python_value, which picks the Python type from
 * type_str. The helpers above bind_records turn marks such as an empty text or a negative count
 * into None. Reading DatasetProfile.columns hands out views into the profile's own vector, so an
 * attribute set on an item changes the profile itself, and assign_columns keeps replaced entries
 * alive for such views.
 */
#include <memory>
#include <vector>

#include <nanobind/stl/array.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/pair.h>
#include <nanobind/stl/vector.h>

#include "module/bindings.hpp"
#include "module/python_text.hpp"
#include "results/records.hpp"

namespace nb = nanobind;

namespace quarn {

namespace {

// Items read from `columns` are views into the profile's vector. Replacing
// the vector would leave such views pointing at freed storage, so the old
// entries are kept alive for as long as the profile object lives.
void assign_columns(nb::handle self, std::vector<ColumnProfile> columns) {
    // The setter takes the Python handle and not the record, because the retired entries must be
    // tied to the life of the Python object. Only the vector is swapped: num_cols and the null
    // totals keep their values.
    auto& profile = nb::cast<DatasetProfile&>(self);
    // An empty vector has no entries a view could point to. Otherwise each assignment adds one
    // more retired vector, which stays in memory until the profile object goes away.
    if (!profile.columns.empty()) {
        // Moving the vector hands its heap buffer over, so each old entry keeps its address and
        // earlier views still read it. A copy would put the entries at new addresses and leave the
        // views on the old buffer.
        auto* retired = new std::vector<ColumnProfile>(std::move(profile.columns));
        nb::keep_alive_cb(self, retired, [](void* p) noexcept {
            delete static_cast<std::vector<ColumnProfile>*>(p);
        });
    }
    // This has to come after the block above: the old buffer has changed hands by now, so the
    // assignment can't free entries that views still use.
    profile.columns = std::move(columns);
}

// A column's value as Python sees it: int columns int (exact from the
// decimal text), float columns float, bool columns bool, texts str.
nb::object python_value(const ColumnProfile& c, const ColumnValue& v) {
    // Int values are read from their decimal text because a double holds every whole number
    // exactly only up to 2^53: the text 9007199254740993 becomes that int, while as a double it
    // would come out as 9007199254740992. An int value without text falls through to the float
    // line below.
    if (c.type_str == "int" && !v.text.empty()) {
        // With a null end pointer, Python rejects text that is not wholly a base-10 integer and
        // returns null with the error set, which python_error then carries on as the Python
        // exception.
        PyObject* number = PyLong_FromString(v.text.c_str(), nullptr, 10);
        if (number == nullptr) throw nb::python_error();
        return nb::steal(number);
    }
    if (c.type_str == "int" || c.type_str == "float") return nb::float_(v.number);
    if (c.type_str == "bool") return nb::bool_(v.number != 0.0);
    return python_text(v.text);
}

// The pairs keep the order of the record. A list also keeps apart two texts whose invalid bytes
// decode to the same replaced str; in a dict the second count would overwrite the first.
nb::list frequent_values(const ColumnProfile& c) {
    nb::list out;
    for (const FrequentValue& f : c.frequent_values) out.append(nb::make_tuple(python_value(c, f.value), f.count));
    return out;
}

// Position alone ties c.quantiles to kQuantileLevels, so both must be in the same order: the value
// at index 2 gets the key 0.25.
nb::dict quantiles(const ColumnProfile& c) {
    nb::dict out;
    // Stops at the shorter of the two, so a column without quantiles gives an empty dict and
    // neither side is read past its end.
    for (size_t i = 0; i < c.quantiles.size() && i < kQuantileLevels.size(); ++i) {
        out[nb::float_(kQuantileLevels[i])] = python_value(c, c.quantiles[i]);
    }
    return out;
}

// A negative count is the record's mark for no exact answer and becomes None, while 0 stays 0: it
// says that no distinct value occurs exactly once.
nb::object singleton_count(const ColumnProfile& c) {
    if (c.singleton_count < 0) return nb::none();
    return nb::int_(c.singleton_count);
}

// Does not search, but relies on the record listing the most frequent value first, with ties in
// value order. With the pairs (7, 4) and (9, 4) the mode is 7.
nb::object mode(const ColumnProfile& c) {
    if (c.frequent_values.empty()) return nb::none();
    return python_value(c, c.frequent_values[0].value);
}

// The quantile at `level`, or None.
nb::object quantile_at(const ColumnProfile& c, size_t level) {
    // `level` is an index into kQuantileLevels, not a percentage: 3 means 0.5. A full set of
    // quantiles is required, so an index valid for the levels is valid here too; `level` itself is
    // not checked.
    if (c.quantiles.size() != kQuantileLevels.size()) return nb::none();
    return python_value(c, c.quantiles[level]);
}
// A text, or None when it is empty (a fact that does not apply).
nb::object text_or_none(const std::string& text) {
    if (text.empty()) return nb::none();
    return python_text(text);
}

// The text facts of a column that are None where they do not apply.
struct TextFact {
    const char* name;
    std::string ColumnProfile::*member;
    const char* doc;
};

// Each row becomes a read-only property in the loop in bind_records, so a further fact that is
// text or None needs just a row here and its field in ColumnProfile.
constexpr TextFact kTextFacts[] = {
    {"semantic_type", &ColumnProfile::semantic_type,
     "What the values mean beside their type: None, or \"date\", \"datetime\", \"time\", \"email\", \"url\", "
     "\"uuid\", \"ip\", \"numeric_text\" or \"code\" (at least 95 % of the non-null values match it; a code "
     "keeps leading zeros)"},
    {"semantic_format", &ColumnProfile::semantic_format,
     "The readable format of the meaning (\"YYYY-MM-DD\", \"DD/MM/YYYY\", \"epoch seconds\", ...), or None"},
    {"datetime_min", &ColumnProfile::datetime_min,
     "The earliest date, date-time or time as ISO 8601 text (in UTC with \"+00:00\" when the values carry "
     "zones), or None"},
    {"datetime_max", &ColumnProfile::datetime_max, "The latest date, date-time or time as ISO 8601 text, or None"},
};

}  // namespace

// Registers the classes that bind_report later looks up with nb::type to attach __repr__ and
// to_json, so this step has to run before that one. No constructor is bound here: Python receives
// records from calls such as ProfileState.finalize.
void bind_records(nb::module_& m) {
    auto column = nb::class_<ColumnProfile>(m, "ColumnProfile");
    // def_rw writes just the one field: setting null_count leaves null_pct and has_high_nulls as
    // they were. The lists from python_texts are built anew at each read, so changing one in
    // Python does not reach the record. top_values and distinct_values read the same field, and
    // distinct_overflowed is the inverse of exact_unique_valid, which profile_column sets when an
    // exact listing is available.
    column
        .def_prop_rw(
            "name", [](const ColumnProfile& c) { return python_text(c.name); },
            [](ColumnProfile& c, std::string name) { c.name = std::move(name); })
        .def_ro("type_str", &ColumnProfile::type_str)
        .def_ro("total_count", &ColumnProfile::total_count)
        .def_rw("null_count", &ColumnProfile::null_count)
        .def_rw("non_null_count", &ColumnProfile::non_null_count)
        .def_rw("null_pct", &ColumnProfile::null_pct)
        .def_ro("valid_count", &ColumnProfile::valid_count)
        .def_ro("missing_count", &ColumnProfile::missing_count)
        .def_ro("invalid_count", &ColumnProfile::invalid_count)
        .def_ro("parse_error_count", &ColumnProfile::parse_error_count)
        .def_prop_ro("unsupported_types", [](const ColumnProfile& c) { return python_texts(c.unsupported_types); })
        .def_ro("type_mismatch_count", &ColumnProfile::type_mismatch_count)
        .def_ro("type_mismatch_pct", &ColumnProfile::type_mismatch_pct)
        .def_ro("unique_approx", &ColumnProfile::unique_approx)
        .def_ro("unique_pct", &ColumnProfile::unique_pct)
        .def_ro("mean", &ColumnProfile::mean)
        .def_ro("stddev", &ColumnProfile::stddev)
        .def_ro("variance", &ColumnProfile::variance)
        .def_ro("skewness", &ColumnProfile::skewness)
        .def_rw("kurtosis", &ColumnProfile::kurtosis)
        .def_rw("val_min", &ColumnProfile::val_min)
        .def_rw("val_max", &ColumnProfile::val_max)
        .def_rw("is_pure_int64", &ColumnProfile::is_pure_int64)
        .def_rw("exact_int_min", &ColumnProfile::exact_int_min)
        .def_rw("exact_int_max", &ColumnProfile::exact_int_max)
        .def_rw("exact_int_sum", &ColumnProfile::exact_int_sum)
        .def_rw("range", &ColumnProfile::range)
        .def_ro("min_str_len", &ColumnProfile::min_str_len)
        .def_ro("max_str_len", &ColumnProfile::max_str_len)
        .def_ro("mean_str_len", &ColumnProfile::mean_str_len)
        .def_rw("has_high_nulls", &ColumnProfile::has_high_nulls)
        .def_ro("is_constant", &ColumnProfile::is_constant)
        .def_ro("is_high_cardinality", &ColumnProfile::is_high_cardinality)
        .def_ro("histogram_bins", &ColumnProfile::histogram_bins)
        .def_prop_ro("top_values", [](const ColumnProfile& c) { return python_texts(c.top_values); })
        .def_ro("unique_exact", &ColumnProfile::unique_exact)
        .def_ro("exact_unique_valid", &ColumnProfile::exact_unique_valid)
        .def_prop_ro("distinct_values", [](const ColumnProfile& c) { return python_texts(c.top_values); })
        .def_prop_ro("distinct_overflowed",
                     [](const ColumnProfile& c) { return !c.exact_unique_valid; })
        .def_prop_ro("is_numeric", [](const ColumnProfile& c) { return is_numeric(c); },
                     "int, float or bool: the column's moments and extremes apply")
        .def_prop_ro("frequent_values", frequent_values,
                     "the most frequent values (at most 10) as (value, count) pairs, most frequent first, ties in "
                     "value order; values as int, float, bool or str by the column's type. Exact when "
                     "frequent_values_exact, else estimates from a frequent-items sketch, each count at most "
                     "frequent_values_error below the true one. Empty for datetime columns of Arrow dates and "
                     "times, lists, maps and binary columns")
        .def_ro("frequent_values_exact", &ColumnProfile::frequent_values_exact,
                "the frequent values and their counts are exact (the column has at most 100000 distinct values)")
        .def_ro("frequent_values_error", &ColumnProfile::frequent_values_error,
                "the most an estimated count of frequent_values falls short of the true count; 0 when exact")
        .def_prop_ro("singleton_count", singleton_count,
                     "how many distinct values occur exactly once; None unless the counts are exact")
        .def_prop_ro("mode", mode,
                     "the most frequent value (the smallest of equally frequent ones), or None")
        .def_prop_ro("quantiles", quantiles,
                     "int and float columns: the percentiles 1, 5, 25, 50, 75, 95 and 99 as a dict from 0.01, "
                     "0.05, 0.25, 0.5, 0.75, 0.95, 0.99 to a value of the column (the lower of two middle values, "
                     "as numpy.quantile(method='lower')); empty for other columns and columns without values")
        .def_ro("quantiles_exact", &ColumnProfile::quantiles_exact,
                "the quantiles are exact; else they come from a KLL sketch with rank error quantile_rank_error")
        .def_ro("quantile_rank_error", &ColumnProfile::quantile_rank_error,
                "the normalized rank error of approximate quantiles (99 % confidence); 0.0 when exact")
        .def_prop_ro("median", [](const ColumnProfile& c) { return quantile_at(c, 3); },
                     "the 0.5 quantile, or None")
        .def_prop_ro("iqr",
                     [](const ColumnProfile& c) -> nb::object {
                         // Checked before the subtraction, since quantile_at would give None twice
                         // and None minus None raises TypeError in Python.
                         if (c.quantiles.size() != kQuantileLevels.size()) return nb::none();
                         // Indexes 4 and 2 are the levels 0.75 and 0.25. The subtraction runs on
                         // Python objects, so an int column keeps exact ints: quartiles 10 and 25
                         // give 15, not 15.0.
                         return quantile_at(c, 4) - quantile_at(c, 2);
                     },
                     "the interquartile range: the 0.75 quantile minus the 0.25 quantile, or None")
        .def_ro("value_histogram", &ColumnProfile::value_histogram,
                "16 equal-width bins over [val_min, val_max] for the reports, from the best state at hand: "
                "exact counts, else the quantile sketch, else the 512-value sample (value_histogram_source)")
        .def_ro("value_histogram_source", &ColumnProfile::value_histogram_source,
                "\"counts\", \"sketch\", \"sample\", or \"\" when the column has no histogram");
    for (const TextFact& fact : kTextFacts) {
        // The capture copies the member pointer, so each getter keeps its own field after the loop
        // moves on.
        column.def_prop_ro(
            fact.name, [member = fact.member](const ColumnProfile& c) { return text_or_none(c.*member); }, fact.doc);
    }
    column
        .def_ro("datetime_span_seconds", &ColumnProfile::datetime_span_seconds,
                "datetime_max minus datetime_min in seconds (0.0 without dates)")
        .def_ro("time_histogram", &ColumnProfile::time_histogram,
                "Counts of the dates or times in 16 equal bins from datetime_min to datetime_max (exact up to "
                "the width of the buckets the counts are kept in: one second, doubled until at most 512 are used)")
        .def_ro("datetime_distinct_count", &ColumnProfile::datetime_distinct_count,
                "Exact count of distinct Arrow dates, times or timestamps while at most 100000; else -1")
        .def_ro("semantic_mismatch_count", &ColumnProfile::semantic_mismatch_count,
                "Non-null values that do not match semantic_type's format")
        .def_ro("leading_trailing_space_count", &ColumnProfile::leading_trailing_space_count,
                "Text values that start or end with whitespace (text columns)")
        .def_ro("empty_count", &ColumnProfile::empty_count,
                "Empty text values that are not nulls (text columns)")
        .def_ro("zero_count", &ColumnProfile::zero_count, "Values equal to 0 (int and float columns)")
        .def_ro("negative_count", &ColumnProfile::negative_count, "Values below 0 (int and float columns)");

    // The two column names may hold invalid UTF-8, so they go through python_text; bound as plain
    // std::string fields they would raise on such bytes when read.
    nb::class_<CorrelationResult>(m, "CorrelationResult")
        .def_prop_ro("col_a", [](const CorrelationResult& c) { return python_text(c.col_a); })
        .def_prop_ro("col_b", [](const CorrelationResult& c) { return python_text(c.col_b); })
        .def_ro("r", &CorrelationResult::r)
        .def_ro("direction", &CorrelationResult::direction)
        .def_ro("strength", &CorrelationResult::strength);

    // dynamic_attr: quarn.profile(..., keep_state=True) keeps the ProfileState beside the profile.
    nb::class_<DatasetProfile>(m, "DatasetProfile", nb::dynamic_attr())
        .def_prop_rw(
            "file_name", [](const DatasetProfile& p) { return python_text(p.file_name); },
            [](DatasetProfile& p, std::string name) { p.file_name = std::move(name); })
        .def_prop_rw(
            "file_path", [](const DatasetProfile& p) { return python_text(p.file_path); },
            [](DatasetProfile& p, std::string path) { p.file_path = std::move(path); })
        .def_rw("num_rows", &DatasetProfile::num_rows)
        .def_rw("num_cols", &DatasetProfile::num_cols)
        .def_rw("num_numeric", &DatasetProfile::num_numeric)
        .def_rw("num_string", &DatasetProfile::num_string)
        .def_rw("overall_null_pct", &DatasetProfile::overall_null_pct)
        .def_rw("total_null_cells", &DatasetProfile::total_null_cells)
        .def_rw("total_cells", &DatasetProfile::total_cells)
        .def_rw("scan_time_ms", &DatasetProfile::scan_time_ms)
        .def_rw("is_sampled", &DatasetProfile::is_sampled)
        .def_prop_rw(
            "columns",
            [](DatasetProfile& p) -> std::vector<ColumnProfile>& { return p.columns; },
            assign_columns, nb::rv_policy::reference_internal)
        .def_ro("correlations", &DatasetProfile::correlations)
        .def_ro("correlation_skipped", &DatasetProfile::correlation_skipped)
        .def_rw("delimiter", &DatasetProfile::delimiter)
        .def_rw("delimiter_sniffed", &DatasetProfile::delimiter_sniffed)
        .def_ro("duplicate_rows", &DatasetProfile::duplicate_rows,
                "Rows whose every cell equals an earlier row's (a null equals a null): rows minus distinct rows; "
                "an estimate when duplicate_rows_exact is False.")
        .def_ro("duplicate_rows_exact", &DatasetProfile::duplicate_rows_exact,
                "duplicate_rows is a count, not an estimate from sampled row hashes (or from lists and maps "
                "compared by their length).")
        .def_ro("duplicate_rows_bound", &DatasetProfile::duplicate_rows_bound,
                "Three standard errors of a sampled duplicate_rows estimate; 0.0 when not sampled.")
        .def_prop_ro(
            "duplicate_row_examples", [](const DatasetProfile& p) { return p.duplicate_row_examples; },
            "Up to five (row, row it repeats) pairs, the smallest first: 1-based data row numbers (the header "
            "and records of the wrong width are not rows; Arrow row index + 1).");
}

}  // namespace quarn

/*
 * Binds the builds of delimited text files to Python, for one file or for many read as one table,
 * with the result either finalized into a profile or left as a mergeable state. A build call first
 * turns its Python arguments into C++ values and checks them with the interpreter lock held, then
 * releases the lock for the build itself. The finalized and unfinalized variants come from one
 * function template switched by a bool, and share a registration helper that gives them the same
 * parameters. A column comparison and the byte counter that another thread can read during a build
 * are bound here too.
 */
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include "driver/files_build.hpp"
#include "driver/profile_builder.hpp"
#include "common/profile_options.hpp"
#include "module/bindings.hpp"
#include "module/python_text.hpp"
#include "profile/table_union.hpp"

namespace nb = nanobind;
using namespace nb::literals;

namespace quarn {

namespace {

constexpr const char* kProfileDoc =
    "Profile a CSV/Excel/JSON/Parquet file.\n\nExample::\n\n"
    "    import quarn as qn\n    p = qn.profile('data.csv')\n    print(p.num_rows)\n";

constexpr const char* kProfileStateDoc =
    "The state of a delimited text file's profile before its last step, with the parameters of\n"
    "profile: a ProfileState that merges with others, travels as bytes and finalizes into the\n"
    "DatasetProfile profile would give.";

// The checked options of a build. show_progress is accepted and changes
// nothing here: the native call prints nothing, and a caller that shows
// progress passes a counter to follow.
ProfileBuilder make_builder(nb::str path, bool is_sampled, int64_t sample_size, int32_t delimiter,
                            int32_t quote_char, int32_t escape_char, const std::string& encoding,
                            bool default_nulls, const std::vector<std::string>& null_values,
                            ProgressCounter* progress_counter) {
    ProfileOptions options =
        make_profile_options(delimiter, quote_char, escape_char, encoding, default_nulls, null_values);
    // This check and the making of the options come before the build, so they run before the file
    // is opened.
    check_sample_size(is_sampled, sample_size);
    // path_bytes reads a Python string and so needs the lock; from here on the builder holds its
    // own std::string.
    ProfileBuilder builder(path_bytes(path), std::move(options));
    // The builder does not own the counter. The Python argument keeps it alive for the length of
    // the call, and None arrives as a null pointer, which means nothing is counted.
    builder.counter = progress_counter;
    return builder;
}

// profile and profile_state: one build, finalized or not. The build touches
// no Python object; the lock is taken back by the guard's destructor before
// a result or an exception travels on.
template <bool kState>
auto run_build(nb::str path, bool /*show_progress*/, bool is_sampled, int64_t sample_size, bool correlate,
               int32_t delimiter, int32_t quote_char, int32_t escape_char, const std::string& encoding,
               bool default_nulls, const std::vector<std::string>& null_values,
               ProgressCounter* progress_counter) {
    ProfileBuilder builder = make_builder(path, is_sampled, sample_size, delimiter, quote_char, escape_char,
                                          encoding, default_nulls, null_values, progress_counter);
    // Declared after the builder, so it is destroyed first and the builder's own clean-up runs
    // with the lock held again.
    nb::gil_scoped_release release;
    // The branch has to be constexpr: the discarded return then takes no part in deducing the auto
    // return type, which is ProfileState for true and DatasetProfile for false. A plain if would
    // give two conflicting types.
    if constexpr (kState) {
        return builder.build_state(is_sampled, sample_size, correlate);
    } else {
        return builder.build(is_sampled, sample_size, correlate);
    }
}

// Both functions take the same parameters with the same defaults.
template <typename F>
void def_build(nb::module_& m, const char* name, F f, const char* doc) {
    // The names are matched to run_build's parameters by position. Swapping two of the same type,
    // such as delimiter and quote_char, would still compile but exchange their values. The
    // characters are passed as integer codes: 44 is a comma and 34 a double quote.
    m.def(name, f, "path"_a, "show_progress"_a = true, "is_sampled"_a = false,
          "sample_size"_a = int64_t{1000000}, "correlate"_a = false, "delimiter"_a = 44,
          "quote_char"_a = 34, "escape_char"_a = 0, "encoding"_a = "auto", nb::kw_only(),
          "default_nulls"_a = true, "null_values"_a = std::vector<std::string>{},
          "progress_counter"_a.none() = nb::none(), doc, nb::rv_policy::move);
}

constexpr const char* kProfileFilesDoc =
    "Profile many delimited text files as one table, their rows in the order of `paths`.\n\n"
    "Every file is read with the same options. The files must have the same columns (names and\n"
    "order) unless union_by_name is True: then the table has the columns of all files, and a\n"
    "file's rows are null in the columns it lacks. Files of no bytes are passed over. The\n"
    "profile's file_path is the first file's path.\n";

constexpr const char* kFilesStateDoc =
    "The state of profile_files' profile before its last step, with its parameters: a ProfileState\n"
    "whose finalize() gives the DatasetProfile profile_files would give.";

// profile_files and profile_files_state: one build of many files, finalized or not.
template <bool kState>
auto run_files_build(const std::vector<nb::str>& paths, bool is_sampled, int64_t sample_size, bool correlate,
                     int32_t delimiter, int32_t quote_char, int32_t escape_char, const std::string& encoding,
                     bool default_nulls, const std::vector<std::string>& null_values, bool union_by_name,
                     ProgressCounter* progress_counter) {
    TextFilesJob job;
    job.options =
        make_profile_options(delimiter, quote_char, escape_char, encoding, default_nulls, null_values);
    check_sample_size(is_sampled, sample_size);
    // The order is kept because it sets the order of the rows, and the first path becomes the
    // profile's file_path. An empty list is passed on as it is.
    for (const nb::str& path : paths) job.paths.push_back(path_bytes(path));
    job.counter = progress_counter;
    job.union_by_name = union_by_name;
    // The job now holds its own copies of the path strings, so the build leaves the Python strings
    // in `paths` alone while the lock is released.
    nb::gil_scoped_release release;
    if constexpr (kState) {
        return text_files_state(job, is_sampled, sample_size, correlate);
    } else {
        return profile_text_files(job, is_sampled, sample_size, correlate);
    }
}

// Everything after `paths` is keyword-only, and there is no show_progress. The defaults shared
// with def_build are equal but written out twice, so a change to one has to be made in the other
// if one file is to be read alike through both.
template <typename F>
void def_files_build(nb::module_& m, const char* name, F f, const char* doc) {
    m.def(name, f, "paths"_a, nb::kw_only(), "is_sampled"_a = false, "sample_size"_a = int64_t{1000000},
          "correlate"_a = false, "delimiter"_a = 44, "quote_char"_a = 34, "escape_char"_a = 0,
          "encoding"_a = "auto", "default_nulls"_a = true, "null_values"_a = std::vector<std::string>{},
          "union_by_name"_a = false, "progress_counter"_a.none() = nb::none(), doc, nb::rv_policy::move);
}

constexpr const char* kColumnsDifferDoc =
    "None when the columns `got` of the table at `path` are the columns `expected` of the one at\n"
    "`first_path`; else the message that says which are missing and which in excess (or that they\n"
    "stand in another order), as profile_files raises it.";

nb::object columns_differ(nb::str path, nb::str first_path, const std::vector<std::string>& expected,
                          const std::vector<std::string>& got) {
    // The comparison is exact and sensitive to order: expected a, b against got b, a is a
    // difference, although no column is missing or in excess.
    if (got == expected) return nb::none();
    // Both paths go through path_bytes, as they do for the builds, so the message names the files
    // by the same bytes.
    return python_text(columns_differ_message(path_bytes(path), path_bytes(first_path), expected, got));
}

}  // namespace

void bind_profile(nb::module_& m) {
    def_build(m, "profile", &run_build<false>, kProfileDoc);
    def_build(m, "profile_state", &run_build<true>, kProfileStateDoc);

    def_files_build(m, "profile_files", &run_files_build<false>, kProfileFilesDoc);
    def_files_build(m, "profile_files_state", &run_files_build<true>, kFilesStateDoc);
    m.def("columns_differ", &columns_differ, "path"_a, "first_path"_a, "expected"_a, "got"_a, kColumnsDifferDoc);

    // Another thread reads it while profile runs with the interpreter lock released.
    nb::class_<ProgressCounter>(m, "ProgressCounter")
        .def(nb::init<>())
        .def_prop_ro(
            "bytes_done",
            [](const ProgressCounter& c) { return c.bytes_done.load(std::memory_order_relaxed); });
}

}  // namespace quarn

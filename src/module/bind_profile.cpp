#include <cstdint>
#include <string>

#include <nanobind/stl/string.h>

#include "driver/profile_builder.hpp"
#include "driver/profile_options.hpp"
#include "module/bindings.hpp"
#include "module/python_text.hpp"

namespace nb = nanobind;
using namespace nb::literals;

namespace quarn {

namespace {

constexpr const char* kProfileDoc =
    "Profile a CSV/Excel/JSON/Parquet file.\n\nExample::\n\n"
    "    import quarn as qn\n    p = qn.profile('data.csv')\n    print(p.num_rows)\n";

DatasetProfile profile(nb::str path, bool show_progress, bool is_sampled,
                       int64_t sample_size, bool correlate, int32_t delimiter,
                       int32_t quote_char, int32_t escape_char, const std::string& encoding) {
    ProfileOptions options = make_profile_options(delimiter, quote_char, escape_char, encoding);
    check_sample_size(is_sampled, sample_size);
    ProfileBuilder builder(path_bytes(path), std::move(options));
    if (show_progress) builder.progress = [](int64_t) {};
    // The build touches no Python object; the lock is taken back by the
    // guard's destructor before a result or an exception travels on.
    nb::gil_scoped_release release;
    return builder.build(is_sampled, sample_size, correlate);
}

}  // namespace

void bind_profile(nb::module_& m) {
    m.def("profile", &profile, "path"_a, "show_progress"_a = true, "is_sampled"_a = false,
          "sample_size"_a = int64_t{1000000}, "correlate"_a = false, "delimiter"_a = 44,
          "quote_char"_a = 34, "escape_char"_a = 0, "encoding"_a = "auto", kProfileDoc,
          nb::rv_policy::move);
}

}  // namespace quarn

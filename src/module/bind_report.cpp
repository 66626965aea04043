#include <string>

#include <nanobind/stl/string.h>

#include "module/bindings.hpp"
#include "module/python_text.hpp"
#include "results/json_report.hpp"
#include "results/text_forms.hpp"

namespace nb = nanobind;
using namespace nb::literals;

namespace quarn {

namespace {

template <typename Record>
void def_repr(nb::handle cls) {
    nb::cpp_function_def([](const Record& r) { return python_text(to_text(r)); }, nb::scope(cls),
                         nb::name("__repr__"), nb::is_method());
}

}  // namespace

void bind_report(nb::module_&) {
    def_repr<ColumnProfile>(nb::type<ColumnProfile>());
    def_repr<CorrelationResult>(nb::type<CorrelationResult>());
    nb::handle dataset = nb::type<DatasetProfile>();
    // The layout is fixed; indent is accepted for compatibility and ignored.
    for (const char* name : {"to_json", "profile_json"}) {
        // Text from a file in another encoding is replaced, so the report is always valid UTF-8.
        nb::cpp_function_def([](const DatasetProfile& p, int32_t) { return python_text(to_json(p)); },
                             nb::scope(dataset), nb::name(name), nb::is_method(),
                             "indent"_a = 2);
    }
    def_repr<DatasetProfile>(dataset);
}

}  // namespace quarn

// Binding steps of the tolvane_core module, run in this order at import.
#pragma once

#include <nanobind/nanobind.h>

namespace quarn {

void bind_errors(nanobind::module_& m);   // messages decoded with replacement characters
void bind_records(nanobind::module_& m);  // the three result classes and their attributes
void bind_profile(nanobind::module_& m);  // the module function profile
void bind_report(nanobind::module_& m);   // to_json, profile_json and the text forms
void bind_arrow(nanobind::module_& m);    // the ArrowProfiler and ParallelArrowProfiler classes
void bind_state(nanobind::module_& m);    // the ProfileState class

}  // namespace quarn

#include <cstdint>
#include <string>

#include <nanobind/stl/string.h>

#include "arrow/arrow_profiler.hpp"
#include "module/bindings.hpp"

namespace nb = nanobind;
using namespace nb::literals;

namespace quarn {

namespace {

// Python passes the structures' addresses as plain integers (for example from
// pyarrow's _export_to_c); 0 reaches the profiler as a null pointer.
void consume_batch(ArrowProfiler& profiler, uint64_t schema_ptr, uint64_t array_ptr) {
    profiler.consume_batch(reinterpret_cast<ArrowSchema*>(static_cast<uintptr_t>(schema_ptr)),
                           reinterpret_cast<ArrowArray*>(static_cast<uintptr_t>(array_ptr)));
}

}  // namespace

void bind_arrow(nb::module_& m) {
    // Copyable and movable with the profiler's deep copy; the interpreter
    // lock, held throughout every call, serializes use of one profiler.
    nb::class_<ArrowProfiler>(m, "ArrowProfiler")
        .def(nb::init<std::string, int64_t>(), "file_name"_a, "total_rows"_a)
        .def("consume_batch", &consume_batch, "schema_ptr"_a, "array_ptr"_a)
        .def("finalize", &ArrowProfiler::finalize, nb::rv_policy::move);
}

}  // namespace quarn

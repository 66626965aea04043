#include <cstdint>
#include <string>
#include <vector>

#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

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

// The text values read as null: none unless asked for, as before null words
// existed. count_rows: num_rows (and the totals) from the rows consumed
// rather than from total_rows.
void construct(ArrowProfiler* self, std::string file_name, int64_t total_rows, bool default_nulls,
               const std::vector<std::string>& null_values, bool count_rows) {
    NullWords words{default_nulls, {}, 0};
    for (const std::string& word : null_values) words.add(word);
    // Nothing may throw once the object is constructed in place.
    auto* profiler = new (self) ArrowProfiler(std::move(file_name), total_rows, count_rows);
    profiler->null_words = std::move(words);
}

constexpr const char* kConsumeBatchDoc =
    "Profile one record batch, handed over by the addresses of its exported ArrowSchema and\n"
    "ArrowArray (a struct batch). The batch is released exactly once, also when it is refused.\n\n"
    "Before any value is read the structure is checked: children and dictionary pointers present\n"
    "and as many as counted, child counts equal between schema and array, lengths, offsets and\n"
    "counts non-negative, every column at least as long as the batch's offset + length, offsets of\n"
    "texts, binary and lists non-negative and never decreasing, the offsets and sizes of list views\n"
    "and the views of string and binary views within their items and data buffers, fixed-size\n"
    "lists with all their items. A violation raises RuntimeError. The struct's own\n"
    "offset and validity apply to every column. Not checkable through raw addresses, and so taken\n"
    "on trust: that each buffer is as long as the lengths and offsets claim, and that every pointer\n"
    "points at readable memory.";

}  // namespace

void bind_arrow(nb::module_& m) {
    // Copyable and movable with the profiler's deep copy; the interpreter
    // lock, held throughout every call, serializes use of one profiler.
    nb::class_<ArrowProfiler>(m, "ArrowProfiler")
        .def("__init__", &construct, "file_name"_a, "total_rows"_a, nb::kw_only(),
             "default_nulls"_a = false, "null_values"_a = std::vector<std::string>{}, "count_rows"_a = false)
        .def("consume_batch", &consume_batch, "schema_ptr"_a, "array_ptr"_a, kConsumeBatchDoc)
        .def("finalize", &ArrowProfiler::finalize, nb::rv_policy::move);
}

}  // namespace quarn

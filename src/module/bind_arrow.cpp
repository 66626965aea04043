/*
 * Exposes two profilers of Arrow record batches to Python: one works on the calling thread with
 * the interpreter lock held, the other hands batches to worker threads with the lock released. In
 * both, a batch arrives as two integer addresses that are cast back to the C structures, and
 * finalize or profile_state then gives the result. The constructors are bound as functions that
 * build the object in storage nanobind has already allocated, after gathering the null words. The
 * parallel functions drop the lock before they enter the profiler, since its workers may need it
 * to free a batch owned by Python.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include "arrow/arrow_profiler.hpp"
#include "driver/parallel_arrow_profiler.hpp"
#include "module/bindings.hpp"

namespace nb = nanobind;
using namespace nb::literals;

namespace quarn {

namespace {

// Python passes the structures' addresses as plain integers (for example from
// pyarrow's _export_to_c); 0 reaches the profiler as a null pointer.
void consume_batch(ArrowProfiler& profiler, uint64_t schema_ptr, uint64_t array_ptr) {
    // The cast goes through uintptr_t because a pointer can be narrower than the 64-bit integer
    // Python passes.
    profiler.consume_batch(reinterpret_cast<ArrowSchema*>(static_cast<uintptr_t>(schema_ptr)),
                           reinterpret_cast<ArrowArray*>(static_cast<uintptr_t>(array_ptr)));
}

// The text values read as null: none unless asked for, as before null words
// existed.
NullWords null_words_of(bool default_nulls, const std::vector<std::string>& null_values) {
    NullWords words{default_nulls, {}, 0};
    for (const std::string& word : null_values) words.add(word);
    return words;
}

// count_rows: num_rows (and the totals) from the rows consumed rather than
// from total_rows.
void construct(ArrowProfiler* self, std::string file_name, int64_t total_rows, bool default_nulls,
               const std::vector<std::string>& null_values, bool count_rows) {
    // Gathering the words allocates and so can throw. If an exception left __init__ after the
    // placement new, nanobind would still treat the instance as not constructed and would not run
    // its destructor.
    NullWords words = null_words_of(default_nulls, null_values);
    // Nothing may throw once the object is constructed in place.
    auto* profiler = new (self) ArrowProfiler(std::move(file_name), total_rows, count_rows);
    // Python can reach consume_batch only after __init__ has returned, so the words are in place
    // before the first batch is read.
    profiler->null_words = std::move(words);
}

// The parallel profiler as Python holds it. Its workers may release a batch
// whose memory belongs to Python objects, which takes the interpreter lock:
// every wait for them, the destructor's included, runs with the lock
// released.
struct BoundParallelProfiler : ParallelArrowProfiler {
    using ParallelArrowProfiler::ParallelArrowProfiler;
    // Declaring the copy operations, even as deleted, also suppresses the implicit moves, so the
    // object stays at the address where it was constructed.
    BoundParallelProfiler(const BoundParallelProfiler&) = delete;
    BoundParallelProfiler& operator=(const BoundParallelProfiler&) = delete;
    // The guard ends with this body, before the base destructor runs, so the base destructor runs
    // with the lock held again. The workers therefore have to be stopped here: a worker waiting
    // for the lock while this thread holds it and waits for the worker would block both.
    ~BoundParallelProfiler() {
        if (!running()) return;
        nb::gil_scoped_release release;
        close();
    }
};

void construct_parallel(BoundParallelProfiler* self, std::string file_name, bool default_nulls,
                        const std::vector<std::string>& null_values, unsigned threads, int64_t segment_rows) {
    // nanobind has already converted the arguments to C++ values, so nothing after this line needs
    // a Python object and the lock can go.
    NullWords words = null_words_of(default_nulls, null_values);
    nb::gil_scoped_release release;
    // Here the words go in through the constructor instead of being assigned afterwards, so no
    // step is left that could fail once the object exists.
    new (self) BoundParallelProfiler(std::move(file_name), std::move(words), threads, segment_rows);
}

// The call can wait until workers have read earlier batches. With the lock held, a worker freeing
// a batch owned by Python could not go on, and the wait would not end.
void consume_parallel(BoundParallelProfiler& profiler, uint64_t schema_ptr, uint64_t array_ptr) {
    nb::gil_scoped_release release;
    profiler.consume_batch(reinterpret_cast<ArrowSchema*>(static_cast<uintptr_t>(schema_ptr)),
                           reinterpret_cast<ArrowArray*>(static_cast<uintptr_t>(array_ptr)));
}

DatasetProfile finalize_parallel(BoundParallelProfiler& profiler) {
    nb::gil_scoped_release release;
    // The result is a C++ value built before the guard's destructor takes the lock back, so
    // nanobind converts it to a Python object with the lock held.
    return profiler.finalize();
}

// Ends the profiler, unlike ArrowProfiler's profile_state, after which more batches may follow.
ProfileState state_parallel(BoundParallelProfiler& profiler) {
    nb::gil_scoped_release release;
    return profiler.profile_state();
}

// Lets Python choose when to wait for the workers, instead of leaving that to the moment the
// object is destroyed.
void close_parallel(BoundParallelProfiler& profiler) {
    nb::gil_scoped_release release;
    profiler.close();
}

constexpr const char* kParallelDoc =
    "Profiles a stream of record batches on worker threads, with the interpreter lock released.\n\n"
    "consume_batch takes the batches in order, like ArrowProfiler.consume_batch (the same checks,\n"
    "refusals and messages), and moves each out of the given structures; it waits while a few\n"
    "batches per thread are not yet read. Consecutive batches form segments of segment_rows rows\n"
    "(at most 64 batches), each read into its own state; the states merge in batch order, so the\n"
    "profile does not depend on the thread count. A failed batch fails the profile: the next call\n"
    "raises the failure of the earliest failed batch. finalize returns the profile (num_rows is the\n"
    "rows consumed). close stops the threads and releases the batches not read; call it when done\n"
    "(finalize stops the threads too). threads 0: the hardware threads, at most 8.";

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
        .def("finalize", &ArrowProfiler::finalize, nb::rv_policy::move)
        .def("profile_state", &ArrowProfiler::profile_state,
             "The state of the batches consumed so far (a ProfileState), whose finalize() gives the\n"
             "profile finalize() would; more batches may follow. RuntimeError after finalize().",
             nb::rv_policy::move);

    // There is no total_rows parameter as in ArrowProfiler: the row count is that of the rows
    // consumed.
    nb::class_<BoundParallelProfiler>(m, "ParallelArrowProfiler", kParallelDoc)
        .def("__init__", &construct_parallel, "file_name"_a, nb::kw_only(), "default_nulls"_a = false,
             "null_values"_a = std::vector<std::string>{}, "threads"_a = 0u, "segment_rows"_a = kSegmentRows)
        .def("consume_batch", &consume_parallel, "schema_ptr"_a, "array_ptr"_a)
        .def("finalize", &finalize_parallel, nb::rv_policy::move)
        .def("profile_state", &state_parallel, nb::rv_policy::move,
             "Instead of finalize(): the state of every batch consumed (a ProfileState); ends the profiler.")
        .def("close", &close_parallel)
        .def_prop_ro("threads", [](const BoundParallelProfiler& p) { return p.threads(); });
}

}  // namespace quarn

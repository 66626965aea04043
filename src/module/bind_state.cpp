/*
 * Binds ProfileState to Python, where states of successive blocks of rows can be merged, stored as
 * bytes, copied, pickled and at last finalized into a DatasetProfile. The helpers to_bytes and
 * from_bytes serve both the explicit serialization and pickling, so the two share one format and
 * one set of checks. distribution reads a single column of a state and passes its numbers to numpy
 * through numpy_array, which hands vectors over without copying them.
 */
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nanobind/ndarray.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include "module/bindings.hpp"
#include "module/python_text.hpp"
#include "profile/profile_state.hpp"
#include "stats/value_distribution.hpp"

namespace nb = nanobind;
using namespace nb::literals;

namespace quarn {

namespace {

constexpr const char* kMergeDoc =
    "Folds the state of the rows that follow (`other`) into this one and returns this state.\n"
    "Merge in the order of the input (file order, partition index, batch index): the profile then\n"
    "does not depend on how the rows were split. Both states must come from the same kind of source\n"
    "(text or Arrow) and the same null words, and have the same columns (a later state's columns in\n"
    "another order are matched by name); otherwise ValueError names what differs, and nothing\n"
    "changes. With union=True the columns of both are kept, this state's first, and a column one\n"
    "side lacks counts that side's rows as null cells. `other` is not changed.";

constexpr const char* kFromBytesDoc =
    "The state serialized by to_bytes(). Every byte is checked before it is trusted: a blob that is\n"
    "cut short, changed, of another format version or not a state raises ValueError saying what is\n"
    "wrong and at which byte.";

std::vector<std::string> column_names(const ProfileState& s) {
    std::vector<std::string> names;
    names.reserve(s.table.columns.size());
    for (const ColumnState& column : s.table.columns) names.push_back(column.name);
    return names;
}

// Returns the object it was called on, and the reference policy in the binding avoids a copy, so
// chained calls such as a.merge(b).merge(c) all fold into a.
ProfileState& merge(ProfileState& self, const ProfileState& other, bool union_columns) {
    self.merge(other, union_columns);
    return self;
}

nb::bytes to_bytes(const ProfileState& s) {
    const std::string bytes = s.to_bytes();
    // The size is passed along because serialized data may contain zero bytes, at which a plain C
    // string would end.
    return nb::bytes(bytes.data(), bytes.size());
}

ProfileState from_bytes(nb::bytes bytes) { return ProfileState::from_bytes(std::string_view(bytes.c_str(), bytes.size())); }

constexpr const char* kDistributionDoc =
    "The values of column `index` with their counts, for comparing two states: (values, counts, exact,\n"
    "error, total). int, float and bool columns: values a float64 array, ascending (finite values only);\n"
    "exact while the exact counts hold every value, else the quantile sketch's weighted values, whose\n"
    "ranks are within `error` (a fraction of the count) of the true ones. str columns and datetime\n"
    "columns of texts: values a list of str; exact, or the frequent texts whose counts fall short by at\n"
    "most `error` (a count); with `texts`, just those texts in that order, each with its count (0: not\n"
    "counted). counts: a uint64 array; total: every value counted. Other columns: None.";

// A vector handed to numpy without a copy: the array owns it.
template <typename T>
nb::ndarray<nb::numpy, T, nb::ndim<1>> numpy_array(std::vector<T>&& values) {
    // The vector moves to the heap so that it outlives this call. The unique_ptr holds it until
    // the capsule exists, so it is freed if creating the capsule throws; releasing it earlier
    // would leak it then, and not releasing it would delete it twice.
    auto owned = std::make_unique<std::vector<T>>(std::move(values));
    T* data = owned->data();
    const size_t size = owned->size();
    nb::capsule owner(owned.get(), [](void* p) noexcept { delete static_cast<std::vector<T>*>(p); });
    owned.release();  // the capsule deletes it from here on
    return nb::ndarray<nb::numpy, T, nb::ndim<1>>(data, {size}, owner);
}

// Picks the column, lets value_distribution choose between numbers and texts, and packs the result
// as (values, counts, exact, error, total). The index is checked first: with 3 columns, index 3
// raises IndexError.
nb::object distribution(const ProfileState& s, size_t index, const std::optional<std::vector<std::string>>& texts) {
    if (index >= s.table.columns.size()) {
        throw nb::index_error(("no column " + std::to_string(index) + "; the state has " +
                               std::to_string(s.table.columns.size()) + " columns").c_str());
    }
    const ColumnState& column = s.table.columns[index];
    // A null pointer means that no texts were asked for. An empty list from Python is not the
    // same: it still arrives as a pointer, to an empty vector.
    ValueDistribution d = value_distribution(column.distinct, column.type, column.integers.is_pure_int64,
                                             texts ? &*texts : nullptr);
    if (d.kind == ValueDistribution::Kind::kNone) return nb::none();
    const bool as_texts = d.kind == ValueDistribution::Kind::kTexts;
    nb::object values = as_texts ? nb::object(python_texts(d.texts)) : nb::cast(numpy_array(std::move(d.numbers)));
    // The unit of the error depends on the kind: for texts it is a count of values, for numbers a
    // fraction of the ranks. A caller must look at the kind of values before using it.
    const double error = as_texts ? static_cast<double>(d.count_error) : d.rank_error;
    return nb::make_tuple(values, numpy_array(std::move(d.weights)), d.exact, error, d.total);
}

}  // namespace

// Python's pickle creates the object without constructing the native state, so __setstate__ builds
// it in place with placement new; assigning to it would use a state that does not exist yet. The
// copy methods all use the copy constructor, and __deepcopy__ ignores the memo.
void bind_state(nb::module_& m) {
    nb::class_<ProfileState>(m, "ProfileState")
        .def("merge", &merge, "other"_a, nb::kw_only(), "union"_a = false, kMergeDoc, nb::rv_policy::reference)
        .def("finalize", &ProfileState::finalize, "The DatasetProfile of every row the state holds.",
             nb::rv_policy::move)
        .def("to_bytes", &to_bytes, "The state as bytes (docs/state-format.md), to send or store.")
        .def_static("from_bytes", &from_bytes, "data"_a, kFromBytesDoc)
        .def("copy", [](const ProfileState& s) { return ProfileState(s); }, "A deep copy of the state.")
        .def("__copy__", [](const ProfileState& s) { return ProfileState(s); })
        .def("__deepcopy__", [](const ProfileState& s, nb::handle) { return ProfileState(s); }, "memo"_a)
        // Pickling goes through the bytes (and from_bytes' checks).
        .def("__getstate__", &to_bytes)
        .def("__setstate__", [](ProfileState& s, nb::bytes bytes) { new (&s) ProfileState(from_bytes(bytes)); })
        .def_prop_ro("num_rows", [](const ProfileState& s) { return s.table.rows; }, "Rows the state holds.")
        .def_prop_ro("column_names", [](const ProfileState& s) { return python_texts(column_names(s)); })
        .def_prop_rw(
            "file_name", [](const ProfileState& s) { return python_text(s.file_name); },
            [](ProfileState& s, std::string name) { s.file_name = std::move(name); })
        .def_prop_rw(
            "file_path", [](const ProfileState& s) { return python_text(s.source.path); },
            [](ProfileState& s, std::string path) { s.source.path = std::move(path); })
        .def_prop_rw(
            "is_sampled", [](const ProfileState& s) { return s.source.is_sampled; },
            [](ProfileState& s, bool sampled) { s.source.is_sampled = sampled; })
        .def_rw("delimiter_sniffed", &ProfileState::delimiter_sniffed)
        .def("value_distribution", &distribution, "index"_a, "texts"_a = nb::none(), kDistributionDoc)
        .def("__repr__", [](const ProfileState& s) {
            return "<ProfileState of " + std::to_string(s.table.rows) + " rows, " +
                   std::to_string(s.table.columns.size()) + " columns>";
        });

    m.attr("PROFILE_STATE_FORMAT_VERSION") = PROFILE_STATE_FORMAT_VERSION;
}

}  // namespace quarn

#include "arrow/batch_checks.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "arrow/arrow_buffers.hpp"
#include "results/printable_text.hpp"

namespace quarn {

namespace {

constexpr int kMaxNesting = 64;

[[noreturn]] void malformed(const std::string& where, const std::string& what) {
    throw std::runtime_error("[quarn] Malformed Arrow batch: " + where + what);
}

// "column 2 ('x')": where a fault was found, with the name made printable.
std::string column_label(const ArrowSchema& schema, size_t i) {
    const char* name = schema.children[i]->name;
    return "column " + std::to_string(i) + " ('" + printable_text(name == nullptr ? "" : name) + "')";
}

void check_children(const char* side, int64_t count, const void* const* children, const std::string& where) {
    if (count < 0) malformed(where, std::string(side) + " child count is negative (" + std::to_string(count) + ")");
    if (count == 0) return;
    if (children == nullptr) malformed(where, std::string(side) + " children pointer is null");
    for (int64_t i = 0; i < count; ++i) {
        if (children[i] == nullptr) malformed(where, std::string(side) + " child " + std::to_string(i) + " is null");
    }
}

void check_counts(const ArrowArray& a, const std::string& where) {
    if (a.length < 0) malformed(where, "length is negative (" + std::to_string(a.length) + ")");
    if (a.offset < 0) malformed(where, "offset is negative (" + std::to_string(a.offset) + ")");
    if (a.n_buffers < 0) malformed(where, "buffer count is negative (" + std::to_string(a.n_buffers) + ")");
    if (a.null_count < -1) malformed(where, "null count is below -1 (" + std::to_string(a.null_count) + ")");
    if (a.offset > std::numeric_limits<int64_t>::max() - a.length) malformed(where, "offset + length overflows");
}

// One node (a column, or a child of one, or a dictionary) and everything
// below it; `top` is the batch itself, whose child counts the layout check
// compares with its own message.
void check_node(const ArrowSchema& schema, const ArrowArray& array, const std::string& where, int depth, bool top) {
    if (depth > kMaxNesting) malformed(where, "nested deeper than " + std::to_string(kMaxNesting) + " levels");
    check_counts(array, where);
    check_children("schema", schema.n_children, reinterpret_cast<const void* const*>(schema.children), where);
    check_children("array", array.n_children, reinterpret_cast<const void* const*>(array.children), where);
    if (!top && schema.n_children != array.n_children) {
        malformed(where, "child count differs: schema=" + std::to_string(schema.n_children) +
                             " array=" + std::to_string(array.n_children));
    }
    if (schema.dictionary != nullptr) {
        if (array.dictionary == nullptr) malformed(where, "dictionary array is null");
        check_node(*schema.dictionary, *array.dictionary, where + "dictionary: ", depth + 1, false);
    }
    const int64_t both = std::min(schema.n_children, array.n_children);
    for (int64_t i = 0; i < both; ++i) {
        const std::string label = top ? column_label(schema, static_cast<size_t>(i)) + ": "
                                      : where + "child " + std::to_string(i) + ": ";
        check_node(*schema.children[i], *array.children[i], label, depth + 1, false);
    }
}

template <typename O>
void check_offsets_of(const ColumnView& view, int64_t n, const std::string& where, const char* what) {
    const auto* offsets = static_cast<const uint8_t*>(view.array.buffers[1]);
    O previous = load_element<O>(offsets, view.array.offset);
    if (previous < 0) malformed(where, std::string("first ") + what + " offset is negative (" + std::to_string(previous) + ")");
    for (int64_t k = view.array.offset + 1; k <= view.array.offset + n; ++k) {
        const O next = load_element<O>(offsets, k);
        if (next < previous) {
            malformed(where, std::string(what) + " offsets decrease at row " + std::to_string(k - view.array.offset - 1) + " (" +
                                 std::to_string(previous) + " then " + std::to_string(next) + ")");
        }
        previous = next;
    }
}

}  // namespace

void check_batch_structure(const ArrowSchema& schema, const ArrowArray& array) {
    check_node(schema, array, "", 0, true);
}

void check_column_lengths(const ArrowSchema& schema, const ArrowArray& array, size_t columns) {
    const int64_t needed = array.offset + array.length;  // no overflow: checked with the structure
    for (size_t i = 0; i < columns; ++i) {
        const ArrowArray& child = *array.children[i];
        if (child.length < needed) {
            malformed(column_label(schema, i) + ": ", "child array holds " + std::to_string(child.length) +
                                                      " rows, the batch needs " + std::to_string(needed));
        }
    }
}

void check_offsets(const ArrowSchema& schema, const std::vector<ColumnView>& views, int64_t n) {
    for (size_t i = 0; i < views.size(); ++i) {
        const ColumnView& view = views[i];
        const ArrowArray& a = view.array;
        const bool read = a.null_count != n && a.buffers != nullptr && a.n_buffers >= 2 && a.buffers[1] != nullptr;
        if (!read || n == 0) continue;
        if (!reads_offsets(view.reader)) continue;
        const bool text = view.reader == ValueReader::kUtf8 || view.reader == ValueReader::kLargeUtf8;
        const char* what = text ? "text" : "value";
        const std::string where = column_label(schema, i) + ": ";
        if (element_bits(view.reader) == 32) {
            check_offsets_of<int32_t>(view, n, where, what);
        } else {
            check_offsets_of<int64_t>(view, n, where, what);
        }
    }
}

}  // namespace quarn

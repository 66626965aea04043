/*
 * Validates an Arrow batch in three stages, each relying on what the earlier one established, and
 * throws at the first fault. The first stage walks schema and array together, so later code can
 * follow child pointers and add offset and length without overflow. The second compares each
 * column with the row range the batch needs, and the third reads the offsets, sizes and views that
 * locate variable-length values. No state is kept between the stages, so their order is up to the
 * caller. Failures pass through one throwing helper, whose message carries the path to the faulty
 * node.
 */
#include "arrow/batch_checks.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "arrow/arrow_buffers.hpp"
#include "results/printable_text.hpp"

namespace quarn {

namespace {

// The batch itself is depth 0, so depth 64 still passes and 65 is refused. A step into a
// dictionary counts as a level just like a step into a child.
constexpr int kMaxNesting = 64;

// Since this never returns, the code after a failed test may rely on the tested condition. `where`
// is joined to `what` without a separator, so a caller's label must bring its own trailing ": ";
// it is empty for the batch itself.
[[noreturn]] void malformed(const std::string& where, const std::string& what) {
    throw std::runtime_error("[quarn] Malformed Arrow batch: " + where + what);
}

// "column 2 ('x')": where a fault was found, with the name made printable.
std::string column_label(const ArrowSchema& schema, size_t i) {
    // Dereferences the child directly, so check_children must already have accepted the schema's
    // children.
    const char* name = schema.children[i]->name;
    return "column " + std::to_string(i) + " ('" + printable_text(name == nullptr ? "" : name) + "')";
}

// Takes untyped pointers so that schema and array children share one routine. A count of zero
// returns before the pointer is looked at, which makes a null `children` valid for a leaf.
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
    // Both values are known to be non-negative here, so the subtraction can't overflow, whereas
    // testing the sum directly could. With length 10, the largest offset accepted is the int64
    // maximum minus 10.
    if (a.offset > std::numeric_limits<int64_t>::max() - a.length) malformed(where, "offset + length overflows");
}

// One node (a column, or a child of one, or a dictionary) and everything
// below it; `top` is the batch itself, whose child counts the layout check
// compares with its own message.
void check_node(const ArrowSchema& schema, const ArrowArray& array, const std::string& where, int depth, bool top) {
    // Tested before any descent, so even a structure that points back to itself ends in an error
    // instead of exhausting the stack.
    if (depth > kMaxNesting) malformed(where, "nested deeper than " + std::to_string(kMaxNesting) + " levels");
    check_counts(array, where);
    check_children("schema", schema.n_children, reinterpret_cast<const void* const*>(schema.children), where);
    check_children("array", array.n_children, reinterpret_cast<const void* const*>(array.children), where);
    if (!top && schema.n_children != array.n_children) {
        malformed(where, "child count differs: schema=" + std::to_string(schema.n_children) +
                             " array=" + std::to_string(array.n_children));
    }
    // The schema decides whether a dictionary is expected; the array's pointer is dereferenced
    // only after its null test.
    if (schema.dictionary != nullptr) {
        if (array.dictionary == nullptr) malformed(where, "dictionary array is null");
        check_node(*schema.dictionary, *array.dictionary, where + "dictionary: ", depth + 1, false);
    }
    // Below the top the two counts are equal by now. At the top they may differ, and the smaller
    // one keeps both index accesses in range: 3 schema and 2 array children means only 0 and 1 are
    // visited.
    const int64_t both = std::min(schema.n_children, array.n_children);
    for (int64_t i = 0; i < both; ++i) {
        // A column starts a fresh label and deeper nodes extend it, giving paths such as "column 2
        // ('x'): child 0: dictionary: ".
        const std::string label = top ? column_label(schema, static_cast<size_t>(i)) + ": "
                                      : where + "child " + std::to_string(i) + ": ";
        check_node(*schema.children[i], *array.children[i], label, depth + 1, false);
    }
}

// Value k lies between offsets k and k + 1, so n rows need n + 1 offsets. With array offset 2 and
// n = 3, elements 2 to 5 are read. Null rows are included, unlike in the view checks.
template <typename O>
void check_offsets_of(const ColumnView& view, int64_t n, const std::string& where, const char* what) {
    const auto* offsets = static_cast<const uint8_t*>(view.array.buffers[1]);
    O previous = load_element<O>(offsets, view.array.offset);
    // Only the first offset needs a sign test: none may be smaller than its predecessor, so the
    // rest can't be negative either. It need not be zero.
    if (previous < 0) malformed(where, std::string("first ") + what + " offset is negative (" + std::to_string(previous) + ")");
    for (int64_t k = view.array.offset + 1; k <= view.array.offset + n; ++k) {
        const O next = load_element<O>(offsets, k);
        // Equal neighbours are allowed and mean an empty value. The row reported is the one that
        // ends at k: with array offset 2, k = 4 is row 1.
        if (next < previous) {
            malformed(where, std::string(what) + " offsets decrease at row " + std::to_string(k - view.array.offset - 1) + " (" +
                                 std::to_string(previous) + " then " + std::to_string(next) + ")");
        }
        previous = next;
    }
}

// The element bit of a view's validity bitmap; every element is valid without one.
bool element_valid(const ArrowArray& a, int64_t k) noexcept {
    // `k` counts from the start of the buffer, so callers must already have added the array's
    // offset.
    const auto* validity = a.n_buffers >= 1 ? static_cast<const uint8_t*>(a.buffers[0]) : nullptr;
    return validity == nullptr || bit_is_set(validity, k);
}

// The number of items of a nested column's child, or -1 when it has none.
int64_t item_count(const ArrowArray& a) noexcept { return a.n_children >= 1 ? a.children[0]->length : -1; }

// List views: the offset and size of every valid row read non-negative, and
// within the items when the child is there. Null rows may hold anything.
template <typename O>
void check_list_views(const ColumnView& view, int64_t n, const std::string& where) {
    const ArrowArray& a = view.array;
    const auto* offsets = static_cast<const uint8_t*>(a.buffers[1]);
    const auto* sizes = static_cast<const uint8_t*>(a.buffers[2]);
    // A result of -1 switches off the upper bound below, leaving just the sign tests.
    const int64_t items = item_count(a);
    for (int64_t r = 0; r < n; ++r) {
        const int64_t k = a.offset + r;
        if (!element_valid(a, k)) continue;
        const auto offset = static_cast<int64_t>(load_element<O>(offsets, k));
        const auto size = static_cast<int64_t>(load_element<O>(sizes, k));
        const std::string row = "list view at row " + std::to_string(r);
        if (offset < 0) malformed(where, row + " has a negative offset (" + std::to_string(offset) + ")");
        if (size < 0) malformed(where, row + " has a negative size (" + std::to_string(size) + ")");
        // Comparing with the remaining room avoids adding two large numbers, and the first test
        // keeps that room non-negative. With 10 items, offset 7 and size 4 fails because 4 > 3,
        // while offset 10 and size 0 passes.
        if (items >= 0 && (offset > items || size > items - offset)) {
            malformed(where, row + " ends past its " + std::to_string(items) + " items (offset " +
                                 std::to_string(offset) + " + size " + std::to_string(size) + ")");
        }
    }
}

// String and binary views: every valid row's view of a non-negative length,
// and a text longer than 12 bytes within the data buffer it names, by the
// buffer sizes that follow the data buffers. Null rows may hold anything.
void check_views(const ColumnView& view, int64_t n, const std::string& where) {
    const ArrowArray& a = view.array;
    const auto* views = static_cast<const uint8_t*>(a.buffers[1]);
    // Three buffers are not data: validity, the views and, last, the sizes. With 5 buffers, the
    // data buffers are entries 2 and 3 and the sizes are entry 4.
    const int64_t data_buffers = a.n_buffers >= 3 ? a.n_buffers - 3 : 0;
    const auto* sizes = data_buffers > 0 ? static_cast<const uint8_t*>(a.buffers[a.n_buffers - 1]) : nullptr;
    for (int64_t r = 0; r < n; ++r) {
        const int64_t k = a.offset + r;
        if (!element_valid(a, k)) continue;
        const uint8_t* v = views + k * 16;
        const auto length = load_element<int32_t>(v, 0);
        const std::string row = "view at row " + std::to_string(r);
        if (length < 0) malformed(where, row + " has a negative length (" + std::to_string(length) + ")");
        if (length <= 12) continue;  // inline
        // Indexes count 4-byte elements within the 16-byte view, so these read bytes 8 to 11 and
        // 12 to 15.
        const auto buffer = load_element<int32_t>(v, 2);
        const auto offset = load_element<int32_t>(v, 3);
        // The index must be in range before it is used on `buffers` and `sizes` below.
        if (buffer < 0 || buffer >= data_buffers) {
            malformed(where, row + " names data buffer " + std::to_string(buffer) + " of " +
                                 std::to_string(data_buffers));
        }
        if (a.buffers[2 + buffer] == nullptr) malformed(where, "data buffer " + std::to_string(buffer) + " is null");
        // Tested only once a long value needs it, so a column whose valid texts are all inline
        // passes without sizes.
        if (sizes == nullptr) malformed(where, "the sizes of the data buffers are absent");
        if (offset < 0) malformed(where, row + " has a negative offset (" + std::to_string(offset) + ")");
        const auto size = load_element<int64_t>(sizes, buffer);
        // A negative size is caught too, since the offset is at least 0 by now. For size 100,
        // offset 90 and length 20 fails because 20 > 10.
        if (offset > size || length > size - offset) {
            malformed(where, row + " ends past data buffer " + std::to_string(buffer) + " of " +
                                 std::to_string(size) + " bytes (offset " + std::to_string(offset) +
                                 " + length " + std::to_string(length) + ")");
        }
    }
}

}  // namespace

// Must run before the other two checks, which dereference children without testing them.
void check_batch_structure(const ArrowSchema& schema, const ArrowArray& array) {
    check_node(schema, array, "", 0, true);
}

void check_column_lengths(const ArrowSchema& schema, const ArrowArray& array, size_t columns) {
    const int64_t needed = array.offset + array.length;  // no overflow: checked with the structure
    for (size_t i = 0; i < columns; ++i) {
        const ArrowArray& child = *array.children[i];
        // The child's own offset is left out because it is added on top when elements are
        // addressed; `length` already counts from there.
        if (child.length < needed) {
            malformed(column_label(schema, i) + ": ", "child array holds " + std::to_string(child.length) +
                                                      " rows, the batch needs " + std::to_string(needed));
        }
        // Values of a fixed size are addressed in bits from element 0 on.
        const char* format = schema.children[i]->format;
        const int64_t size = fixed_size_of_format(format == nullptr ? "" : format);
        const int64_t elements = child.offset + needed;  // no overflow: within child.offset + child.length
        // Dividing keeps the test itself from overflowing, and `size > 0` guards the division.
        // Passing it also means `elements * size` below can't overflow.
        if (size > 0 && elements > std::numeric_limits<int64_t>::max() / 8 / size) {
            malformed(column_label(schema, i) + ": ", std::to_string(elements) + " elements of fixed size " +
                                                      std::to_string(size) + " overflow the addressable range");
        }
        // A fixed-size list's child holds the items of every element up to the last row.
        const int64_t items = item_count(child);
        // The '+' separates lists, whose size counts items, from other fixed-size formats. With
        // child offset 5 and 12 rows needed, `elements` is 17, so lists of 3 need 51 items.
        if (size >= 0 && format[0] == '+' && items >= 0 && items < elements * size) {
            malformed(column_label(schema, i) + ": ", "fixed-size list holds " + std::to_string(items) +
                                                      " items, its rows need " + std::to_string(elements * size));
        }
    }
}

// `views[i]` must describe column i, since the label is taken from the schema by the same index.
void check_value_positions(const ArrowSchema& schema, const std::vector<ColumnView>& views, int64_t n) {
    for (size_t i = 0; i < views.size(); ++i) {
        const ColumnView& view = views[i];
        // read_block applies the same values_readable test and yields only nulls when it fails, so
        // a skipped column's positions are not used there either. With no rows, not even a first
        // offset is required.
        if (n == 0 || !values_readable(view, n)) continue;
        const std::string where = column_label(schema, i) + ": ";
        // The reader fixes the width of the stored positions: 32 bits for the plain variants, 64
        // for the large ones. Binary and list columns share a case because both use the same
        // offset layout.
        switch (view.reader) {
            case ValueReader::kUtf8: check_offsets_of<int32_t>(view, n, where, "text"); break;
            case ValueReader::kLargeUtf8: check_offsets_of<int64_t>(view, n, where, "text"); break;
            case ValueReader::kBinary: case ValueReader::kList: check_offsets_of<int32_t>(view, n, where, "value"); break;
            case ValueReader::kLargeBinary: case ValueReader::kLargeList:
                check_offsets_of<int64_t>(view, n, where, "value");
                break;
            case ValueReader::kListView: check_list_views<int32_t>(view, n, where); break;
            case ValueReader::kLargeListView: check_list_views<int64_t>(view, n, where); break;
            case ValueReader::kUtf8View: case ValueReader::kBinaryView: check_views(view, n, where); break;
            default: break;  // values at fixed places: nothing to check
        }
    }
}

}  // namespace quarn

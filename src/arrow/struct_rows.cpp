#include "arrow/struct_rows.hpp"

#include <algorithm>

#include "arrow/arrow_buffers.hpp"

namespace quarn {

namespace {

// The struct's validity bitmap when it marks any row null, else null.
const uint8_t* struct_validity(const ArrowArray& batch) noexcept {
    if (batch.null_count == 0 || batch.buffers == nullptr || batch.n_buffers < 1) return nullptr;
    return static_cast<const uint8_t*>(batch.buffers[0]);
}

// Rebases the view to the whole byte holding its first element, so its
// bitmap can start at bit 0..7 of a buffer of its own: each buffer indexed by
// element moves forward by the skipped elements and the offset keeps only
// the remainder.
void merge_struct_validity(const ArrowArray& batch, const uint8_t* parent_bits, ColumnView& view) {
    ArrowArray& a = view.array;
    const int64_t n = batch.length;
    const int64_t skipped = a.offset - a.offset % 8;
    const uint8_t* child_bits = static_cast<const uint8_t*>(a.buffers[0]);
    const int64_t first = a.offset;
    a.offset -= skipped;
    view.merged.assign(static_cast<size_t>((a.offset + n + 7) / 8), 0);
    for (int64_t r = 0; r < n; ++r) {
        const bool valid = bit_is_set(parent_bits, batch.offset + r) &&
                           (child_bits == nullptr || bit_is_set(child_bits, first + r));
        if (valid) view.merged[static_cast<size_t>((a.offset + r) >> 3)] |= uint8_t(1u << ((a.offset + r) & 7));
    }
    // Views have a data buffer each and their sizes after them; every other
    // format reads three buffers at most.
    const bool variadic = view.reader == ValueReader::kUtf8View || view.reader == ValueReader::kBinaryView;
    const int64_t kept = variadic ? a.n_buffers : std::min<int64_t>(a.n_buffers, 3);
    view.buffers.assign(a.buffers, a.buffers + kept);
    view.buffers[0] = view.merged.data();
    for (size_t i = 1; i < view.buffers.size(); ++i) {
        // No overflow: the fixed sizes were checked against the element count.
        const int64_t bits = element_bits(view.reader, view.fixed_size, static_cast<int64_t>(i));
        if (bits > 0 && view.buffers[i] != nullptr) {
            view.buffers[i] = static_cast<const uint8_t*>(view.buffers[i]) + skipped / 8 * bits;
        }
    }
    a.buffers = view.buffers.data();
    a.n_buffers = kept;
}

}  // namespace

void view_columns(const ArrowArray& batch, const std::vector<std::string>& formats,
                  std::vector<ColumnView>& views) {
    views.clear();
    views.resize(formats.size());
    const uint8_t* parent_bits = struct_validity(batch);
    for (size_t i = 0; i < formats.size(); ++i) {
        ColumnView& view = views[i];
        const ArrowArray& child = *batch.children[i];
        view.array = child;
        view.reader = value_reader_of_format(formats[i]);
        view.fixed_size = fixed_size_of_format(formats[i]);
        view.array.offset = child.offset + batch.offset;
        view.array.length = batch.length;
        // The child's null count counts its own length: it says nothing
        // about a part of it. -1 means "not known" and is never the length.
        const bool whole = batch.offset == 0 && child.length == batch.length && parent_bits == nullptr;
        if (!whole) view.array.null_count = -1;
        const bool has_buffers = child.buffers != nullptr && child.n_buffers >= 1;
        if (parent_bits != nullptr && has_buffers && view.reader != ValueReader::kAllNull) {
            merge_struct_validity(batch, parent_bits, view);
        } else if (parent_bits != nullptr) {
            // Nothing to merge into (no buffers, or values that are not
            // read): such a column is read as nulls anyway.
            view.array.n_buffers = 0;
        }
    }
}

bool values_readable(const ColumnView& view, int64_t n) noexcept {
    const ArrowArray& a = view.array;
    if (a.null_count == n || view.reader == ValueReader::kAllNull || a.buffers == nullptr) return false;
    switch (view.reader) {
        case ValueReader::kFixedList: return a.n_buffers >= 1;
        case ValueReader::kListView:
        case ValueReader::kLargeListView: return a.n_buffers >= 3 && a.buffers[1] != nullptr && a.buffers[2] != nullptr;
        default: return a.n_buffers >= 2 && a.buffers[1] != nullptr;
    }
}

}  // namespace quarn

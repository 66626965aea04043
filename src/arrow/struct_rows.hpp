// The rows of a struct batch as each column sees them. Row r of the batch is
// element batch.offset + r of the struct, so element child.offset +
// batch.offset + r of a column; a row that is null at the struct level is
// null in every column. A view is a shallow copy of the child array with that
// offset, a null count that is only kept where it counts exactly the rows
// read, and, when the struct has nulls, its validity merged into a bitmap of
// the view's own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "arrow/arrow_format.hpp"
#include "arrow/c_data_interface.hpp"

namespace quarn {

struct ColumnView {
    ArrowArray array{};                 // the child as the batch's rows see it; row r is element offset + r
    ValueReader reader{};               // how its values are read
    int64_t fixed_size = -1;            // N of "w:N" and "+w:N"; -1 for the other formats
    std::vector<const void*> buffers;   // the child's buffers, validity replaced, when `merged` is used
    std::vector<uint8_t> merged;        // struct validity AND the child's, when the struct has nulls
};

// One view per column of `batch` (already checked), with the readers of
// `formats`. `views` is resized; its entries point into themselves, so it must
// not be copied or grown afterwards.
void view_columns(const ArrowArray& batch, const std::vector<std::string>& formats,
                  std::vector<ColumnView>& views);

// True when the values of the view's n rows are read: its null count is not
// n, its format is decoded, and the buffers its reader needs are there (a
// fixed-size list: the buffer list; list views: offsets and sizes; every
// other format: buffer 1). Otherwise every row is a null.
[[nodiscard]] bool values_readable(const ColumnView& view, int64_t n) noexcept;

}  // namespace quarn

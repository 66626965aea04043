#include "arrow/pair_blocks.hpp"

#include <algorithm>

#include "arrow/arrow_buffers.hpp"

namespace quarn {

namespace {

// PERF NOTE: one loop per format, chosen once per column and block, so the
// loads are plain typed loads.
template <typename T>
void read_values(const PairColumn& column, int64_t first, size_t rows, double* values) noexcept {
    for (size_t r = 0; r < rows; ++r) {
        values[r] = static_cast<double>(load_element<T>(column.values, column.offset + first + static_cast<int64_t>(r)));
    }
}

void read_block(const PairColumn& column, int64_t first, size_t rows, double* values, uint8_t* present) noexcept {
    switch (column.reader) {
        case ValueReader::kInt32: read_values<int32_t>(column, first, rows, values); break;
        case ValueReader::kInt64: read_values<int64_t>(column, first, rows, values); break;
        case ValueReader::kFloat32: read_values<float>(column, first, rows, values); break;
        case ValueReader::kFloat64: read_values<double>(column, first, rows, values); break;
        default: std::fill_n(present, rows, uint8_t{0}); return;  // not a paired format
    }
    if (column.validity == nullptr) {
        std::fill_n(present, rows, uint8_t{1});
        return;
    }
    for (size_t r = 0; r < rows; ++r) {
        present[r] = bit_is_set(column.validity, column.offset + first + static_cast<int64_t>(r)) ? 1 : 0;
    }
}

}  // namespace

void feed_pair_blocks(const std::vector<PairColumn>& columns, int64_t n, PairState& pairs) {
    if (columns.size() < 2 || n <= 0) return;
    const size_t block_rows = std::min(PAIR_BLOCK_ROWS, static_cast<size_t>(n));
    std::vector<double> values(columns.size() * block_rows);
    std::vector<uint8_t> present(columns.size() * block_rows);
    std::vector<PairBlockColumn> block(columns.size());
    for (size_t c = 0; c < columns.size(); ++c) {
        block[c] = PairBlockColumn{columns[c].index, &values[c * block_rows], &present[c * block_rows]};
    }
    for (int64_t first = 0; first < n; first += static_cast<int64_t>(block_rows)) {
        const size_t rows = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(block_rows), n - first));
        for (size_t c = 0; c < columns.size(); ++c) {
            read_block(columns[c], first, rows, &values[c * block_rows], &present[c * block_rows]);
        }
        pairs.update(block.data(), block.size(), rows);
    }
}

}  // namespace quarn

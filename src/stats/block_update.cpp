/*
 * Walks a column block row by row and feeds two statistics in step: the accumulator, which counts
 * and measures cells, and the sketch, which estimates distinct values. The row kind picks the
 * action, while the value form picks which array is read. Nulls and mismatches go to the
 * accumulator alone.
 */
#include "stats/block_update.hpp"

#include <cstddef>

namespace quarn {

namespace {

// Runs value(r) for the rows of kind kValue, big(r) for kBigUnsigned rows,
// and counts the others, in row order.
template <typename Value, typename Big>
void for_each_cell(ColumnAccumulator& acc, const ColumnBlock& block, Value value, Big big) {
    // Without a kinds array each row is a plain value, so the per-row switch is skipped.
    if (block.kinds == nullptr) {
        for (size_t r = 0; r < block.rows; ++r) value(r);
        return;
    }
    for (size_t r = 0; r < block.rows; ++r) {
        switch (static_cast<CellKind>(block.kinds[r])) {
            case CellKind::kValue: value(r); break;
            case CellKind::kNull: acc.add_null(); break;
            case CellKind::kMismatch: acc.add_type_mismatch(); break;
            case CellKind::kBigUnsigned: big(r); break;
        }
    }
}

// A mismatch counts as non-null here, and the scan stops at the first such row.
bool has_non_null(const ColumnBlock& block) noexcept {
    if (block.kinds == nullptr) return block.rows > 0;
    for (size_t r = 0; r < block.rows; ++r) {
        if (static_cast<CellKind>(block.kinds[r]) != CellKind::kNull) return true;
    }
    return false;
}

}  // namespace

void update_column(ColumnAccumulator& acc, CardinalitySketch& sketch, const ColumnBlock& block) {
    for (int64_t k = 0; k < block.wrong_width; ++k) acc.add_parse_error();
    // The type is set before the cells are added, as the accumulator requires it by the first
    // non-null value. An all-null block leaves the earlier type alone.
    if (has_non_null(block)) acc.type = block.type;
    const auto no_big = [](size_t) {};
    switch (block.form) {
        case ValueForm::kNone:
            for_each_cell(acc, block, [](size_t) {}, no_big);
            break;
        case ValueForm::kInteger:
            for_each_cell(
                acc, block,
                [&](size_t r) {
                    // The accumulator needs the exact integer for its sum and extremes; the sketch
                    // takes the double, so 5 and 5.0 hash alike.
                    acc.add_int(block.ints[r]);
                    sketch.add_number(block.numbers[r]);
                },
                [&](size_t r) {
                    acc.add_uint(block.big_values[r]);
                    sketch.add_number(block.numbers[r]);
                });
            break;
        case ValueForm::kDouble:
            for_each_cell(
                acc, block,
                [&](size_t r) {
                    const double x = block.numbers[r];
                    // One hash serves both the exact set and the sketch. For NaN or infinity the
                    // accumulator counts a null, yet the sketch still records the hash.
                    const uint64_t h = hash_number(x);
                    acc.add_double_hashed(x, h);
                    sketch.add_hash(h);
                },
                no_big);
            break;
        case ValueForm::kText:
            for_each_cell(
                acc, block,
                [&](size_t r) {
                    const std::string_view t = block.texts[r];
                    const uint64_t h = hash_bytes(t.data(), t.size());
                    acc.add_string_hashed(t.data(), t.size(), h);
                    sketch.add_hash(h);
                },
                no_big);
            break;
        case ValueForm::kLength:
            for_each_cell(
                acc, block,
                [&](size_t r) {
                    const int64_t length = block.lengths[r];
                    // A negative length is recorded as 0, keeping the minimum and mean length from
                    // going below zero.
                    acc.add_length(length > 0 ? length : 0);
                    // Texts are optional in this form; without them the lengths are counted but
                    // the sketch stays unchanged.
                    if (block.texts != nullptr) sketch.add_bytes(block.texts[r].data(), block.texts[r].size());
                },
                no_big);
            break;
    }
}

}  // namespace quarn

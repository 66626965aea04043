// Which cells of a column block are values of the statistics: the one reading
// of a ColumnBlock that every member state shares.
//
// - kInteger: rows of kind kValue (ints[r]) and kBigUnsigned (big_values[r])
//   are values; numbers[r] holds each as a double.
// - kDouble: rows of kind kValue whose number is finite; NaN and infinities
//   are nulls (the distinct estimate still sees them).
// - kText, kLength: rows of kind kValue.
// - kNone: no row holds a value; a row of kind kValue there has nothing to
//   read and counts as a null.
// Nothing here allocates or throws.
#pragma once

#include <cstddef>
#include <cstdint>

#include "stats/column_block.hpp"

namespace quarn {

// A double is a value when finite.
[[nodiscard]] inline bool is_finite_number(double x) noexcept {
    return x >= -1.7976931348623157e308 && x <= 1.7976931348623157e308;
}

// The block's form holds numbers (its values reach the moments, extremes and sample).
[[nodiscard]] inline bool is_number_form(ValueForm form) noexcept {
    return form == ValueForm::kInteger || form == ValueForm::kDouble;
}

// Values of a number block handed out in row order as dense runs, so that a
// statistic runs a tight loop without a test per value.
constexpr size_t kNumberRunMax = 1024;

// Calls run(values, count) for consecutive runs of the block's number values
// (at most kNumberRunMax each, except when the block's own array serves as
// it is), in row order. Blocks of other forms call nothing.
// PERF NOTE: a block whose rows are all values is handed over in place; the
// others are gathered into a buffer on the stack by a loop without a branch
// per row, one loop per form and kind layout.
template <typename Run>
void for_each_number_run(const ColumnBlock& block, Run run) {
    if (!is_number_form(block.form) || block.rows == 0) return;
    const double* numbers = block.numbers;
    const uint8_t* kinds = block.kinds;
    const bool integers = block.form == ValueForm::kInteger;
    if (kinds == nullptr) {
        bool all_finite = true;
        if (!integers) {
            for (size_t r = 0; r < block.rows; ++r) all_finite &= is_finite_number(numbers[r]);
        }
        if (all_finite) {
            run(numbers, block.rows);
            return;
        }
    }
    double buffer[kNumberRunMax];
    for (size_t begin = 0; begin < block.rows; begin += kNumberRunMax) {
        const size_t end = begin + kNumberRunMax < block.rows ? begin + kNumberRunMax : block.rows;
        size_t count = 0;
        if (integers) {
            // kValue (0) and kBigUnsigned (3) rows: exactly those with ((kind + 1) & 2) == 0.
            for (size_t r = begin; r < end; ++r) {
                buffer[count] = numbers[r];
                count += ((kinds[r] + 1) & 2) == 0 ? 1 : 0;
            }
        } else if (kinds == nullptr) {
            for (size_t r = begin; r < end; ++r) {
                buffer[count] = numbers[r];
                count += is_finite_number(numbers[r]) ? 1 : 0;
            }
        } else {
            for (size_t r = begin; r < end; ++r) {
                buffer[count] = numbers[r];
                count += (kinds[r] == static_cast<uint8_t>(CellKind::kValue)) & is_finite_number(numbers[r]) ? 1 : 0;
            }
        }
        if (count > 0) run(static_cast<const double*>(buffer), count);
    }
}

// Number of number values in the block (0 for other forms).
[[nodiscard]] inline size_t count_numbers(const ColumnBlock& block) noexcept {
    if (!is_number_form(block.form)) return 0;
    const uint8_t* kinds = block.kinds;
    const double* numbers = block.numbers;
    size_t count = 0;
    if (block.form == ValueForm::kInteger) {
        if (kinds == nullptr) return block.rows;
        for (size_t r = 0; r < block.rows; ++r) count += ((kinds[r] + 1) & 2) == 0 ? 1 : 0;
    } else if (kinds == nullptr) {
        for (size_t r = 0; r < block.rows; ++r) count += is_finite_number(numbers[r]) ? 1 : 0;
    } else {
        for (size_t r = 0; r < block.rows; ++r) {
            count += (kinds[r] == static_cast<uint8_t>(CellKind::kValue)) & is_finite_number(numbers[r]) ? 1 : 0;
        }
    }
    return count;
}

}  // namespace quarn

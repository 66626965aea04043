// A column's cells for a run of consecutive rows, read under one type: the
// one shape in which both front-ends (delimited text and Arrow) hand values to
// the column statistics.
//
// Contract:
// - Plain view: the block points into buffers its producer owns and keeps
//   alive while the block is read; nothing here allocates.
// - `rows` cells in row order. kinds[r] says what row r holds; a null `kinds`
//   means every row holds a value.
// - A row of kind kValue holds its value in the array that `form` names; the
//   arrays may hold anything at the other rows.
// - `type` is the column type every value of the block was read under, or
//   kTypeUnknown when the block holds no value and no mismatch.
// - A kInteger block read from text may carry each value's field in texts[r]
//   (the meanings see its leading zeros); a kDouble block of Arrow dates,
//   times or timestamps carries their raw counts of the unit in ints[r].
// - `wrong_width` counts the records of the wrong field count that lay among
//   the block's rows: each is a cell of every column, with no value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/column_type.hpp"

namespace quarn {

enum class CellKind : uint8_t {
    kValue = 0,        // a value, in the array `form` names
    kNull = 1,         // an empty field, a null word, an Arrow null
    kMismatch = 2,     // text that did not fit the column type
    kBigUnsigned = 3,  // kInteger form only: an integer above INT64_MAX, in big_values[r]
};

// How the values of a block are stored.
enum class ValueForm : uint8_t {
    kNone,     // no values: every row is a null or a mismatch
    kInteger,  // ints[r]; numbers[r] holds the value as a double (kBigUnsigned rows too)
    kDouble,   // numbers[r]; NaN and infinities count as nulls
    kText,     // texts[r] (str and datetime texts)
    kLength,   // lengths[r] (lists, maps, binary); texts[r] the bytes for the distinct estimate when texts is set
};

struct ColumnBlock {
    int32_t type = kTypeUnknown;
    ValueForm form = ValueForm::kNone;
    size_t rows = 0;
    int64_t wrong_width = 0;
    const uint8_t* kinds = nullptr;           // CellKind per row; null: all kValue
    const int64_t* ints = nullptr;            // kInteger; kDouble Arrow dates, times, timestamps (raw)
    const uint64_t* big_values = nullptr;     // kInteger rows of kind kBigUnsigned
    const double* numbers = nullptr;          // kInteger and kDouble
    const std::string_view* texts = nullptr;  // kText, kLength (optional), kInteger (optional)
    const int64_t* lengths = nullptr;         // kLength
};

[[nodiscard]] inline CellKind cell_kind(const ColumnBlock& block, size_t row) noexcept {
    return block.kinds == nullptr ? CellKind::kValue : static_cast<CellKind>(block.kinds[row]);
}

}  // namespace quarn

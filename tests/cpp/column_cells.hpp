// Column blocks written as lists of cells, for the tests of the column
// statistics: a test names its cells (integers, doubles, texts, lengths,
// nulls, mismatches), and the helpers lay them out as ColumnBlocks cut where
// the test says, each block owning its arrays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "stats/column_block.hpp"
#include "stats/column_state.hpp"

namespace quarn {
namespace cells {

// One cell as a test writes it.
struct Cell {
    CellKind kind = CellKind::kValue;
    ValueForm form = ValueForm::kNone;  // the form of a value cell
    int64_t integer = 0;                // kInteger values
    uint64_t big = 0;                   // kBigUnsigned cells
    double number = 0.0;                // kInteger and kDouble values (the integer as a double)
    std::string text;                   // kText values (and binary bytes of kLength values, when any is given)
    int64_t length = 0;                 // kLength values
};

inline Cell I(int64_t v) {
    Cell c;
    c.form = ValueForm::kInteger;
    c.integer = v;
    c.number = static_cast<double>(v);
    return c;
}
// An unsigned integer: above INT64_MAX a kBigUnsigned cell, else as I.
inline Cell U(uint64_t u) {
    if (u <= static_cast<uint64_t>(INT64_MAX)) return I(static_cast<int64_t>(u));
    Cell c;
    c.kind = CellKind::kBigUnsigned;
    c.form = ValueForm::kInteger;
    c.big = u;
    c.number = static_cast<double>(u);
    return c;
}
inline Cell D(double x) {
    Cell c;
    c.form = ValueForm::kDouble;
    c.number = x;
    return c;
}
inline Cell T(std::string s) {
    Cell c;
    c.form = ValueForm::kText;
    c.text = std::move(s);
    return c;
}
inline Cell L(int64_t length) {
    Cell c;
    c.form = ValueForm::kLength;
    c.length = length;
    return c;
}
inline Cell null() {
    Cell c;
    c.kind = CellKind::kNull;
    return c;
}
inline Cell mismatch() {
    Cell c;
    c.kind = CellKind::kMismatch;
    return c;
}

using Cells = std::vector<Cell>;

// A run of cells laid out as one ColumnBlock; `block` points into this record.
struct OwnedBlock {
    std::vector<uint8_t> kinds;
    std::vector<int64_t> ints;
    std::vector<uint64_t> bigs;
    std::vector<double> numbers;
    std::vector<std::string> text_store;
    std::vector<std::string_view> texts;
    std::vector<int64_t> lengths;
    ColumnBlock block;

    OwnedBlock() = default;
    OwnedBlock(const OwnedBlock&) = delete;
    OwnedBlock& operator=(const OwnedBlock&) = delete;
};

// The form of a run: that of its first value cell, kNone without one.
inline ValueForm form_of(const Cells& run) {
    for (const Cell& c : run) {
        if (c.kind == CellKind::kValue || c.kind == CellKind::kBigUnsigned) return c.form;
    }
    return ValueForm::kNone;
}

// Lays out `run` as a block read under `type`: the block's type is `type`
// when it holds a value or a mismatch, else unknown; `kinds` is left null
// when every cell is a value and `null_kinds_when_all_values` is set.
inline void lay_out(OwnedBlock& out, int32_t type, const Cells& run, int64_t wrong_width = 0,
                    bool null_kinds_when_all_values = true) {
    out.kinds.clear();
    out.ints.clear();
    out.bigs.clear();
    out.numbers.clear();
    out.text_store.clear();
    out.texts.clear();
    out.lengths.clear();
    out.text_store.reserve(run.size());
    bool all_values = true;
    bool non_null = false;
    for (const Cell& c : run) {
        out.kinds.push_back(static_cast<uint8_t>(c.kind));
        all_values = all_values && c.kind == CellKind::kValue;
        non_null = non_null || c.kind != CellKind::kNull;
        out.ints.push_back(c.integer);
        out.bigs.push_back(c.big);
        out.numbers.push_back(c.number);
        out.text_store.push_back(c.text);
        out.lengths.push_back(c.length);
    }
    for (const std::string& s : out.text_store) out.texts.emplace_back(s);
    ColumnBlock& b = out.block;
    b = ColumnBlock();
    b.form = form_of(run);
    b.type = non_null ? type : kTypeUnknown;
    b.rows = run.size();
    b.wrong_width = wrong_width;
    b.kinds = all_values && null_kinds_when_all_values ? nullptr : out.kinds.data();
    b.ints = out.ints.data();
    b.big_values = out.bigs.data();
    b.numbers = out.numbers.data();
    // Length values carry bytes (binary) only when a test gave some.
    bool any_text = false;
    for (const Cell& c : run) any_text = any_text || !c.text.empty();
    b.texts = b.form != ValueForm::kLength || any_text ? out.texts.data() : nullptr;
    b.lengths = out.lengths.data();
}

// Feeds `run` to `state` as blocks of at most `block_rows` cells each.
inline void feed(ColumnState& state, int32_t type, const Cells& run, size_t block_rows = SIZE_MAX) {
    if (block_rows == 0) block_rows = 1;
    for (size_t begin = 0; begin < run.size(); begin += block_rows) {
        const size_t end = run.size() - begin > block_rows ? begin + block_rows : run.size();
        OwnedBlock owned;
        lay_out(owned, type, Cells(run.begin() + static_cast<std::ptrdiff_t>(begin),
                                   run.begin() + static_cast<std::ptrdiff_t>(end)));
        state.update(owned.block);
    }
}

// A column state of `type` fed with `run` in one block.
inline ColumnState state_of(int32_t type, const Cells& run, size_t block_rows = SIZE_MAX) {
    ColumnState s;
    s.name = "c";
    s.type = type;
    feed(s, type, run, block_rows);
    return s;
}

// Cells of one form from plain values.
inline Cells ints(const std::vector<int64_t>& values) {
    Cells out;
    for (const int64_t v : values) out.push_back(I(v));
    return out;
}
inline Cells doubles(const std::vector<double>& values) {
    Cells out;
    for (const double x : values) out.push_back(D(x));
    return out;
}
inline Cells texts(const std::vector<std::string>& values) {
    Cells out;
    for (const std::string& s : values) out.push_back(T(s));
    return out;
}

}  // namespace cells
}  // namespace quarn

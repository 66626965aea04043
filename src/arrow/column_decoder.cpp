#include "arrow/column_decoder.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "arrow/arrow_buffers.hpp"
#include "arrow/half_float.hpp"

namespace quarn {

static_assert(static_cast<uint8_t>(CellKind::kValue) == 0 && static_cast<uint8_t>(CellKind::kNull) == 1,
              "a clear validity bit is the kind kNull, a set one kValue");

void BlockScratch::allocate() {
    kinds.resize(BLOCK_ROWS);
    ints.resize(BLOCK_ROWS);
    big_values.resize(BLOCK_ROWS);
    numbers.resize(BLOCK_ROWS);
    texts.resize(BLOCK_ROWS);
    lengths.resize(BLOCK_ROWS);
}

namespace {

constexpr char kEmptyText[] = "";  // the bytes of an empty value, never a null pointer

constexpr auto kNullKind = static_cast<uint8_t>(CellKind::kNull);
constexpr auto kValueKind = static_cast<uint8_t>(CellKind::kValue);

// Element `first` of a buffer of T as a typed pointer, when the buffer's
// address allows a plain typed read there; else null (the caller copies).
template <typename T>
[[nodiscard]] const T* in_place(const uint8_t* buffer, int64_t first) noexcept {
    const uint8_t* at = buffer + first * static_cast<int64_t>(sizeof(T));
    if (reinterpret_cast<uintptr_t>(at) % alignof(T) != 0) return nullptr;
    return reinterpret_cast<const T*>(at);
}

// Writes the kinds of the rows first .. first + rows - 1 from the validity
// bitmap into `kinds`; true when any row is null (otherwise the block needs
// no kinds at all).
[[nodiscard]] bool mark_nulls(const uint8_t* validity, int64_t first, size_t rows, uint8_t* kinds) noexcept {
    if (validity == nullptr) return false;
    uint8_t any = 0;
    for (size_t r = 0; r < rows; ++r) {
        const uint8_t null = bit_is_set(validity, first + static_cast<int64_t>(r)) ? kValueKind : kNullKind;
        kinds[r] = null;
        any |= null;
    }
    return any != 0;
}

// The block's kinds, made writable: a block without kinds gets the scratch
// kinds, every row a value. For the rare rows whose kind is decided by the
// value (an integer above INT64_MAX, a null word).
uint8_t* writable_kinds(ColumnBlock& block, BlockScratch& s) noexcept {
    if (block.kinds == nullptr) {
        std::memset(s.kinds.data(), kValueKind, block.rows);
        block.kinds = s.kinds.data();
    }
    return s.kinds.data();
}

// One block of `rows` rows from element `first` on: the kinds from the
// validity bitmap, then `fill(first, block, scratch)` sets the block's value
// form and arrays.
template <typename Fill>
ColumnBlock fill_block(const uint8_t* validity, int64_t first, size_t rows, int32_t type, BlockScratch& s, Fill fill) {
    ColumnBlock block;
    block.type = type;
    block.rows = rows;
    if (mark_nulls(validity, first, rows, s.kinds.data())) block.kinds = s.kinds.data();
    fill(first, block, s);
    return block;
}

// Integers of type T that fit in int64 (every signed width, unsigned up to 32 bits).
template <typename T>
auto integers(const uint8_t* values) {
    return [values](int64_t first, ColumnBlock& block, BlockScratch& s) {
        block.form = ValueForm::kInteger;
        block.numbers = s.numbers.data();
        if constexpr (std::is_same_v<T, int64_t>) {
            // PERF NOTE: aligned 64-bit integers are read where they lie.
            if (const int64_t* typed = in_place<int64_t>(values, first)) {
                for (size_t r = 0; r < block.rows; ++r) s.numbers[r] = static_cast<double>(typed[r]);
                block.ints = typed;
                return;
            }
        }
        for (size_t r = 0; r < block.rows; ++r) {
            const auto v = static_cast<int64_t>(load_element<T>(values, first + static_cast<int64_t>(r)));
            s.ints[r] = v;
            s.numbers[r] = static_cast<double>(v);
        }
        block.ints = s.ints.data();
    };
}

// Unsigned 64-bit integers: those above INT64_MAX are rows of kind kBigUnsigned.
auto big_integers(const uint8_t* values) {
    return [values](int64_t first, ColumnBlock& block, BlockScratch& s) {
        for (size_t r = 0; r < block.rows; ++r) {
            const uint64_t u = load_element<uint64_t>(values, first + static_cast<int64_t>(r));
            s.numbers[r] = static_cast<double>(u);
            if (u <= static_cast<uint64_t>(INT64_MAX)) {
                s.ints[r] = static_cast<int64_t>(u);
                continue;
            }
            uint8_t* kinds = writable_kinds(block, s);
            if (kinds[r] == kValueKind) kinds[r] = static_cast<uint8_t>(CellKind::kBigUnsigned);
            s.big_values[r] = u;
        }
        block.form = ValueForm::kInteger;
        block.ints = s.ints.data();
        block.big_values = s.big_values.data();
        block.numbers = s.numbers.data();
    };
}

// out[r] = get(k) for every row r of the block, element k = first + r.
template <typename T, typename Get>
void fill_rows(std::vector<T>& out, const ColumnBlock& block, int64_t first, Get get) {
    for (size_t r = 0; r < block.rows; ++r) out[r] = get(first + static_cast<int64_t>(r));
}

// Every format whose values reach the statistics as doubles: `to_double`
// reads element k.
template <typename ToDouble>
auto doubles(ToDouble to_double) {
    return [to_double](int64_t first, ColumnBlock& block, BlockScratch& s) {
        fill_rows(s.numbers, block, first, to_double);
        block.form = ValueForm::kDouble;
        block.numbers = s.numbers.data();
    };
}

// Dates, times and timestamps: counts of their unit, as doubles for the
// column statistics and as they are (ints) for the meanings.
template <typename T>
auto temporals(const uint8_t* values) {
    return [values](int64_t first, ColumnBlock& block, BlockScratch& s) {
        for (size_t r = 0; r < block.rows; ++r) {
            const auto v = static_cast<int64_t>(load_element<T>(values, first + static_cast<int64_t>(r)));
            s.ints[r] = v;
            s.numbers[r] = static_cast<double>(v);
        }
        block.form = ValueForm::kDouble;
        block.numbers = s.numbers.data();
        block.ints = s.ints.data();
    };
}

// binary64 values. PERF NOTE: read where they lie when aligned, else copied.
auto float64s(const uint8_t* values) {
    return [values](int64_t first, ColumnBlock& block, BlockScratch& s) {
        block.form = ValueForm::kDouble;
        block.numbers = in_place<double>(values, first);
        if (block.numbers == nullptr) {
            std::memcpy(s.numbers.data(), values + first * static_cast<int64_t>(sizeof(double)),
                        block.rows * sizeof(double));
            block.numbers = s.numbers.data();
        }
    };
}

// Where the values of text and binary columns lie. Each gives value k; a
// value of length <= 0 is an empty value (not a null).

// Offsets of type O into a byte buffer; with the bytes absent, every value is empty.
template <typename O>
struct OffsetValues {
    const uint8_t* offsets;
    const char* bytes;
    [[nodiscard]] std::string_view operator()(int64_t k) const noexcept {
        const auto start = static_cast<int64_t>(load_element<O>(offsets, k));
        const int64_t length = static_cast<int64_t>(load_element<O>(offsets, k + 1)) - start;
        if (length <= 0 || bytes == nullptr) return {kEmptyText, 0};
        return {bytes + start, static_cast<size_t>(length)};
    }
};

// 16-byte views: a length, then up to 12 bytes inline, or a 4-byte prefix,
// the index of a data buffer and the offset in it (checked at the entry).
struct ViewValues {
    const uint8_t* views;
    const void* const* data;  // the data buffers
    [[nodiscard]] std::string_view operator()(int64_t k) const noexcept {
        const uint8_t* view = views + k * 16;
        const auto length = load_element<int32_t>(view, 0);
        if (length <= 0) return {kEmptyText, 0};
        const char* at = length <= 12 ? reinterpret_cast<const char*>(view + 4)
                                       : static_cast<const char*>(data[load_element<int32_t>(view, 2)]) +
                                             load_element<int32_t>(view, 3);
        return {at, static_cast<size_t>(length)};
    }
};

// Values of `width` bytes each, one after the other.
struct FixedValues {
    const uint8_t* values;
    int64_t width;
    [[nodiscard]] std::string_view operator()(int64_t k) const noexcept {
        if (width == 0) return {kEmptyText, 0};
        return {reinterpret_cast<const char*>(values) + k * width, static_cast<size_t>(width)};
    }
};

// True for the rows of the block that hold a value so far.
[[nodiscard]] inline bool is_value(const ColumnBlock& block, size_t r) noexcept {
    return block.kinds == nullptr || block.kinds[r] == kValueKind;
}

// Texts. With kNullWords, a text that is a null word is a null (the empty
// text too, when the defaults apply). Null rows are not read: a view there
// may hold anything.
template <bool kNullWords, typename Values>
void fill_texts(Values values, const NullWords& null_words, int64_t first, ColumnBlock& block, BlockScratch& s) {
    for (size_t r = 0; r < block.rows; ++r) {
        if (!is_value(block, r)) continue;
        const std::string_view t = values(first + static_cast<int64_t>(r));
        s.texts[r] = t;
        if constexpr (kNullWords) {
            if (null_words.matches(t.data(), t.size())) writable_kinds(block, s)[r] = kNullKind;
        }
    }
    block.form = ValueForm::kText;
    block.texts = s.texts.data();
}

template <typename Values>
auto texts(Values values, const NullWords& null_words) {
    // Decided once per block: without null words the loop has no test for them.
    const bool any_words = null_words.defaults || !null_words.words.empty();
    return [values, &null_words, any_words](int64_t first, ColumnBlock& block, BlockScratch& s) {
        if (any_words) {
            fill_texts<true>(values, null_words, first, block, s);
        } else {
            fill_texts<false>(values, null_words, first, block, s);
        }
    };
}

// Binary values: their lengths, and their bytes for the distinct estimate.
// Never a null of their own.
template <typename Values>
auto binaries(Values values) {
    return [values](int64_t first, ColumnBlock& block, BlockScratch& s) {
        for (size_t r = 0; r < block.rows; ++r) {
            if (!is_value(block, r)) continue;
            const std::string_view t = values(first + static_cast<int64_t>(r));
            s.texts[r] = t;
            s.lengths[r] = static_cast<int64_t>(t.size());
        }
        block.form = ValueForm::kLength;
        block.lengths = s.lengths.data();
        block.texts = s.texts.data();
    };
}

// Values known by their lengths only: lists and maps (the items are not
// read), binary values whose bytes are absent. `length(k)` gives element k's.
template <typename Length>
auto lengths(Length length) {
    return [length](int64_t first, ColumnBlock& block, BlockScratch& s) {
        fill_rows(s.lengths, block, first, length);
        block.form = ValueForm::kLength;
        block.lengths = s.lengths.data();
    };
}

// The length of element k from offsets of type O.
template <typename O>
auto offset_lengths(const uint8_t* offsets) {
    return lengths([offsets](int64_t k) {
        return static_cast<int64_t>(load_element<O>(offsets, k + 1)) - static_cast<int64_t>(load_element<O>(offsets, k));
    });
}

}  // namespace

ColumnBlock read_block(const ColumnView& view, int64_t n, int64_t first_row, size_t rows, int32_t type,
                       const NullWords& null_words, BlockScratch& scratch) {
    if (!values_readable(view, n)) {
        // Nothing to read: every row a null, of no type.
        std::memset(scratch.kinds.data(), kNullKind, rows);
        ColumnBlock block;
        block.rows = rows;
        block.kinds = scratch.kinds.data();
        return block;
    }
    const ArrowArray& child = view.array;
    const ColumnBuffers b = column_buffers(child);
    const int64_t first = child.offset + first_row;
    const uint8_t* values = b.values;
    const auto* bytes = reinterpret_cast<const char*>(b.text_bytes);
    // Buffer 2 on: a view column's data buffers, a list view's sizes.
    const ViewValues views{values, child.buffers + 2};
    const auto* sizes = child.n_buffers >= 3 ? static_cast<const uint8_t*>(child.buffers[2]) : nullptr;
    // The format is dispatched once per column and block; each reader's loop
    // is its own instantiation.
    const auto read = [&](auto fill) { return fill_block(b.validity, first, rows, type, scratch, fill); };
    switch (view.reader) {
        case ValueReader::kInt8: return read(integers<int8_t>(values));
        case ValueReader::kUInt8: return read(integers<uint8_t>(values));
        case ValueReader::kInt16: return read(integers<int16_t>(values));
        case ValueReader::kUInt16: return read(integers<uint16_t>(values));
        case ValueReader::kInt32: return read(integers<int32_t>(values));
        case ValueReader::kUInt32: return read(integers<uint32_t>(values));
        case ValueReader::kInt64: return read(integers<int64_t>(values));
        case ValueReader::kUInt64: return read(big_integers(values));
        case ValueReader::kFloat16:
            return read(doubles([values](int64_t k) { return half_to_double(load_element<uint16_t>(values, k)); }));
        case ValueReader::kFloat32:
            return read(doubles([values](int64_t k) { return static_cast<double>(load_element<float>(values, k)); }));
        case ValueReader::kFloat64: return read(float64s(values));
        case ValueReader::kBoolean: return read(doubles([values](int64_t k) { return bit_is_set(values, k) ? 1.0 : 0.0; }));
        case ValueReader::kTemporal32: return read(temporals<int32_t>(values));
        case ValueReader::kTemporal64: return read(temporals<int64_t>(values));
        case ValueReader::kUtf8: return read(texts(OffsetValues<int32_t>{values, bytes}, null_words));
        case ValueReader::kLargeUtf8: return read(texts(OffsetValues<int64_t>{values, bytes}, null_words));
        case ValueReader::kUtf8View: return read(texts(views, null_words));
        case ValueReader::kBinary:
            return bytes != nullptr ? read(binaries(OffsetValues<int32_t>{values, bytes})) : read(offset_lengths<int32_t>(values));
        case ValueReader::kLargeBinary:
            return bytes != nullptr ? read(binaries(OffsetValues<int64_t>{values, bytes})) : read(offset_lengths<int64_t>(values));
        case ValueReader::kBinaryView: return read(binaries(views));
        case ValueReader::kFixedBinary: return read(binaries(FixedValues{values, view.fixed_size}));
        case ValueReader::kList: return read(offset_lengths<int32_t>(values));
        case ValueReader::kLargeList: return read(offset_lengths<int64_t>(values));
        case ValueReader::kListView:
            return read(lengths([sizes](int64_t k) { return int64_t{load_element<int32_t>(sizes, k)}; }));
        case ValueReader::kLargeListView:
            return read(lengths([sizes](int64_t k) { return load_element<int64_t>(sizes, k); }));
        case ValueReader::kFixedList: return read(lengths([size = view.fixed_size](int64_t) { return size; }));
        case ValueReader::kAllNull: break;  // not readable
    }
    return ColumnBlock{};
}

}  // namespace quarn

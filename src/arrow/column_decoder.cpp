#include "arrow/column_decoder.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "arrow/arrow_buffers.hpp"
#include "arrow/half_float.hpp"
#include "stats/block_update.hpp"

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

// Feeds the column's n rows in blocks: the kinds from the validity bitmap,
// then `fill(first, block, scratch)` sets the block's value form and arrays
// for the rows from element `first` on.
template <typename Fill>
void feed_blocks(const ColumnBuffers& b, int64_t offset, int64_t n, int32_t type, ColumnAccumulator& acc,
                 CardinalitySketch& sketch, BlockScratch& s, Fill fill) {
    for (int64_t done = 0; done < n; done += static_cast<int64_t>(BLOCK_ROWS)) {
        ColumnBlock block;
        block.type = type;
        block.rows = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(BLOCK_ROWS), n - done));
        const int64_t first = offset + done;
        if (mark_nulls(b.validity, first, block.rows, s.kinds.data())) block.kinds = s.kinds.data();
        fill(first, block, s);
        update_column(acc, sketch, block);
    }
}

void feed_nulls(int64_t n, ColumnAccumulator& acc, CardinalitySketch& sketch, BlockScratch& s) {
    std::memset(s.kinds.data(), kNullKind, BLOCK_ROWS);
    for (int64_t done = 0; done < n; done += static_cast<int64_t>(BLOCK_ROWS)) {
        ColumnBlock block;
        block.rows = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(BLOCK_ROWS), n - done));
        block.kinds = s.kinds.data();
        update_column(acc, sketch, block);
    }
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

// Every format whose values reach the statistics as doubles: `to_double`
// reads element k.
template <typename ToDouble>
auto doubles(ToDouble to_double) {
    return [to_double](int64_t first, ColumnBlock& block, BlockScratch& s) {
        for (size_t r = 0; r < block.rows; ++r) s.numbers[r] = to_double(first + static_cast<int64_t>(r));
        block.form = ValueForm::kDouble;
        block.numbers = s.numbers.data();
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

// The value of element k by offsets of type O: a value of length <= 0, or
// one whose byte buffer is absent, is an empty value (not a null).
template <typename O>
[[nodiscard]] std::string_view value_at(const uint8_t* offsets, const char* bytes, int64_t k) noexcept {
    const auto start = static_cast<int64_t>(load_element<O>(offsets, k));
    const int64_t length = static_cast<int64_t>(load_element<O>(offsets, k + 1)) - start;
    if (length <= 0 || bytes == nullptr) return {kEmptyText, 0};
    return {bytes + start, static_cast<size_t>(length)};
}

// Texts with offsets of type O. With kNullWords, a text that is a null word
// is a null (the empty text too, when the defaults apply).
template <typename O, bool kNullWords>
auto texts(const ColumnBuffers& b, const NullWords& null_words) {
    const auto* bytes = reinterpret_cast<const char*>(b.text_bytes);
    return [offsets = b.values, bytes, &null_words](int64_t first, ColumnBlock& block, BlockScratch& s) {
        for (size_t r = 0; r < block.rows; ++r) {
            const std::string_view t = value_at<O>(offsets, bytes, first + static_cast<int64_t>(r));
            s.texts[r] = t;
            if constexpr (kNullWords) {
                if ((block.kinds == nullptr || block.kinds[r] == kValueKind) && null_words.matches(t.data(), t.size())) {
                    writable_kinds(block, s)[r] = kNullKind;
                }
            }
        }
        block.form = ValueForm::kText;
        block.texts = s.texts.data();
    };
}

// Values known by their lengths, from offsets of type O: lists and maps (the
// items are not read), and binary values, whose bytes (when `bytes` is set)
// also feed the distinct estimate. Such a value is never a null.
template <typename O>
auto lengths(const uint8_t* offsets, const char* bytes) {
    return [offsets, bytes](int64_t first, ColumnBlock& block, BlockScratch& s) {
        for (size_t r = 0; r < block.rows; ++r) {
            const int64_t k = first + static_cast<int64_t>(r);
            s.lengths[r] = static_cast<int64_t>(load_element<O>(offsets, k + 1)) -
                           static_cast<int64_t>(load_element<O>(offsets, k));
            if (bytes != nullptr) s.texts[r] = value_at<O>(offsets, bytes, k);
        }
        block.form = ValueForm::kLength;
        block.lengths = s.lengths.data();
        block.texts = bytes == nullptr ? nullptr : s.texts.data();
    };
}

template <typename O>
void feed_texts(const ColumnBuffers& b, int64_t offset, int64_t n, int32_t type, ColumnAccumulator& acc,
                CardinalitySketch& sketch, const NullWords& null_words, BlockScratch& s) {
    // Decided once per column: without null words the loop has no test for them.
    if (null_words.defaults || !null_words.words.empty()) {
        feed_blocks(b, offset, n, type, acc, sketch, s, texts<O, true>(b, null_words));
    } else {
        feed_blocks(b, offset, n, type, acc, sketch, s, texts<O, false>(b, null_words));
    }
}

}  // namespace

void decode_column(const ColumnView& view, int64_t n, int32_t type, ColumnAccumulator& acc,
                   CardinalitySketch& sketch, const NullWords& null_words, BlockScratch& scratch) {
    const ArrowArray& child = view.array;
    const ColumnBuffers b = column_buffers(child);
    // Entirely null, not decoded, or without a value buffer (for texts: no
    // offsets): nothing to read.
    if (child.null_count == n || view.reader == ValueReader::kAllNull || b.values == nullptr) {
        feed_nulls(n, acc, sketch, scratch);
        return;
    }
    const int64_t offset = child.offset;
    const uint8_t* values = b.values;
    const auto* bytes = reinterpret_cast<const char*>(b.text_bytes);
    // The format is dispatched once per column and batch; each reader's block
    // loop is its own instantiation.
    const auto feed = [&](auto fill) { feed_blocks(b, offset, n, type, acc, sketch, scratch, fill); };
    switch (view.reader) {
        case ValueReader::kInt8: feed(integers<int8_t>(values)); break;
        case ValueReader::kUInt8: feed(integers<uint8_t>(values)); break;
        case ValueReader::kInt16: feed(integers<int16_t>(values)); break;
        case ValueReader::kUInt16: feed(integers<uint16_t>(values)); break;
        case ValueReader::kInt32: feed(integers<int32_t>(values)); break;
        case ValueReader::kUInt32: feed(integers<uint32_t>(values)); break;
        case ValueReader::kInt64: feed(integers<int64_t>(values)); break;
        case ValueReader::kUInt64: feed(big_integers(values)); break;
        case ValueReader::kFloat16:
            feed(doubles([values](int64_t k) { return half_to_double(load_element<uint16_t>(values, k)); }));
            break;
        case ValueReader::kFloat32:
            feed(doubles([values](int64_t k) { return static_cast<double>(load_element<float>(values, k)); }));
            break;
        case ValueReader::kFloat64: feed(float64s(values)); break;
        case ValueReader::kBoolean:
            feed(doubles([values](int64_t k) { return bit_is_set(values, k) ? 1.0 : 0.0; }));
            break;
        case ValueReader::kTemporal32:
            feed(doubles([values](int64_t k) { return static_cast<double>(load_element<int32_t>(values, k)); }));
            break;
        case ValueReader::kTemporal64:
            feed(doubles([values](int64_t k) { return static_cast<double>(load_element<int64_t>(values, k)); }));
            break;
        case ValueReader::kUtf8: feed_texts<int32_t>(b, offset, n, type, acc, sketch, null_words, scratch); break;
        case ValueReader::kLargeUtf8: feed_texts<int64_t>(b, offset, n, type, acc, sketch, null_words, scratch); break;
        case ValueReader::kBinary: feed(lengths<int32_t>(values, bytes)); break;
        case ValueReader::kLargeBinary: feed(lengths<int64_t>(values, bytes)); break;
        case ValueReader::kList: feed(lengths<int32_t>(values, nullptr)); break;
        case ValueReader::kLargeList: feed(lengths<int64_t>(values, nullptr)); break;
        case ValueReader::kAllNull: break;  // handled above
    }
}

}  // namespace quarn

#include "arrow/column_decoder.hpp"

#include "arrow/arrow_buffers.hpp"
#include "arrow/half_float.hpp"

namespace quarn {

namespace {

// Runs `emit(k)` for every valid element k of rows 0..n-1 and add_null for
// the others. PERF NOTE: the bitmap test is hoisted out of the loop when the
// column has no validity buffer, so each format gets a branch-free loop.
template <typename Emit>
void for_each_row(const ColumnBuffers& b, int64_t offset, int64_t n, ColumnAccumulator& acc, Emit emit) {
    if (b.validity == nullptr) {
        for (int64_t k = offset; k < offset + n; ++k) emit(k);
        return;
    }
    for (int64_t k = offset; k < offset + n; ++k) {
        if (bit_is_set(b.validity, k)) {
            emit(k);
        } else {
            acc.add_null();
        }
    }
}

template <typename T>
void decode_signed(const ColumnBuffers& b, int64_t offset, int64_t n, ColumnAccumulator& acc,
                   CardinalitySketch& sketch) {
    for_each_row(b, offset, n, acc, [&](int64_t k) {
        const auto v = static_cast<int64_t>(load_element<T>(b.values, k));
        acc.add_int(v);
        sketch.add_number(static_cast<double>(v));
    });
}

void decode_uint64(const ColumnBuffers& b, int64_t offset, int64_t n, ColumnAccumulator& acc,
                   CardinalitySketch& sketch) {
    for_each_row(b, offset, n, acc, [&](int64_t k) {
        const uint64_t u = load_element<uint64_t>(b.values, k);
        acc.add_uint(u);
        sketch.add_number(static_cast<double>(u));
    });
}

// Every format whose values reach the accumulator as doubles: `to_double`
// reads element k.
template <typename ToDouble>
void decode_as_double(const ColumnBuffers& b, int64_t offset, int64_t n, ColumnAccumulator& acc,
                      CardinalitySketch& sketch, ToDouble to_double) {
    for_each_row(b, offset, n, acc, [&](int64_t k) {
        const double x = to_double(k);
        acc.add_double(x);
        sketch.add_number(x);
    });
}

// Texts with offsets of type O: a value of length <= 0, or one whose byte
// buffer is absent, is an empty text (not a null). With kNullWords, a text
// that is a null word is a null (the empty text too, when the defaults apply).
template <typename O, bool kNullWords>
void decode_text(const ColumnBuffers& b, int64_t offset, int64_t n, ColumnAccumulator& acc,
                 CardinalitySketch& sketch, const NullWords& null_words) {
    const auto* bytes = reinterpret_cast<const char*>(b.text_bytes);
    for_each_row(b, offset, n, acc, [&](int64_t k) {
        const auto start = static_cast<int64_t>(load_element<O>(b.values, k));
        const int64_t length = static_cast<int64_t>(load_element<O>(b.values, k + 1)) - start;
        const bool present = length > 0 && bytes != nullptr;
        if constexpr (kNullWords) {
            if (present ? null_words.matches(bytes + start, static_cast<size_t>(length))
                        : null_words.matches("", 0)) {
                acc.add_null();
                return;
            }
        }
        if (present) {
            acc.add_string(bytes + start, static_cast<size_t>(length));
            sketch.add_bytes(bytes + start, static_cast<size_t>(length));
        } else {
            acc.add_string("", 0);
            sketch.add_bytes("", 0);
        }
    });
}

// Values known by their lengths, from offsets of type O: lists and maps (the
// items are not read), and binary values, whose bytes (when `bytes` is set)
// also feed the distinct estimate. Such a value is never a null.
template <typename O>
void decode_lengths(const ColumnBuffers& b, int64_t offset, int64_t n, ColumnAccumulator& acc,
                    CardinalitySketch& sketch, const char* bytes) {
    for_each_row(b, offset, n, acc, [&](int64_t k) {
        const auto start = static_cast<int64_t>(load_element<O>(b.values, k));
        const int64_t length = static_cast<int64_t>(load_element<O>(b.values, k + 1)) - start;
        acc.add_length(length > 0 ? length : 0);
        if (bytes != nullptr) sketch.add_bytes(length > 0 ? bytes + start : "", length > 0 ? static_cast<size_t>(length) : 0);
    });
}

template <typename O>
void decode_text_column(const ColumnBuffers& b, int64_t offset, int64_t n, ColumnAccumulator& acc,
                        CardinalitySketch& sketch, const NullWords& null_words) {
    // Decided once per column: without null words the loop has no test for them.
    if (null_words.defaults || !null_words.words.empty()) {
        decode_text<O, true>(b, offset, n, acc, sketch, null_words);
    } else {
        decode_text<O, false>(b, offset, n, acc, sketch, null_words);
    }
}

}  // namespace

void decode_column(const ArrowArray& child, int64_t n, ValueReader reader, ColumnAccumulator& acc,
                   CardinalitySketch& sketch, const NullWords& null_words) {
    const ColumnBuffers b = column_buffers(child);
    if (b.values == nullptr) {
        // No value buffer (for texts: no offsets): valid elements have nothing to read.
        for (int64_t r = 0; r < n; ++r) acc.add_null();
        return;
    }
    const int64_t offset = child.offset;
    const uint8_t* values = b.values;
    switch (reader) {
        case ValueReader::kInt8: decode_signed<int8_t>(b, offset, n, acc, sketch); break;
        case ValueReader::kUInt8: decode_signed<uint8_t>(b, offset, n, acc, sketch); break;
        case ValueReader::kInt16: decode_signed<int16_t>(b, offset, n, acc, sketch); break;
        case ValueReader::kUInt16: decode_signed<uint16_t>(b, offset, n, acc, sketch); break;
        case ValueReader::kInt32: decode_signed<int32_t>(b, offset, n, acc, sketch); break;
        case ValueReader::kUInt32: decode_signed<uint32_t>(b, offset, n, acc, sketch); break;
        case ValueReader::kInt64: decode_signed<int64_t>(b, offset, n, acc, sketch); break;
        case ValueReader::kUInt64: decode_uint64(b, offset, n, acc, sketch); break;
        case ValueReader::kFloat16:
            decode_as_double(b, offset, n, acc, sketch,
                             [values](int64_t k) { return half_to_double(load_element<uint16_t>(values, k)); });
            break;
        case ValueReader::kFloat32:
            decode_as_double(b, offset, n, acc, sketch, [values](int64_t k) {
                return static_cast<double>(load_element<float>(values, k));
            });
            break;
        case ValueReader::kFloat64:
            decode_as_double(b, offset, n, acc, sketch, [values](int64_t k) { return load_element<double>(values, k); });
            break;
        case ValueReader::kBoolean:
            decode_as_double(b, offset, n, acc, sketch,
                             [values](int64_t k) { return bit_is_set(values, k) ? 1.0 : 0.0; });
            break;
        case ValueReader::kTemporal32:
            decode_as_double(b, offset, n, acc, sketch, [values](int64_t k) {
                return static_cast<double>(load_element<int32_t>(values, k));
            });
            break;
        case ValueReader::kTemporal64:
            decode_as_double(b, offset, n, acc, sketch, [values](int64_t k) {
                return static_cast<double>(load_element<int64_t>(values, k));
            });
            break;
        case ValueReader::kUtf8: decode_text_column<int32_t>(b, offset, n, acc, sketch, null_words); break;
        case ValueReader::kLargeUtf8: decode_text_column<int64_t>(b, offset, n, acc, sketch, null_words); break;
        case ValueReader::kBinary:
            decode_lengths<int32_t>(b, offset, n, acc, sketch, reinterpret_cast<const char*>(b.text_bytes));
            break;
        case ValueReader::kLargeBinary:
            decode_lengths<int64_t>(b, offset, n, acc, sketch, reinterpret_cast<const char*>(b.text_bytes));
            break;
        case ValueReader::kList: decode_lengths<int32_t>(b, offset, n, acc, sketch, nullptr); break;
        case ValueReader::kLargeList: decode_lengths<int64_t>(b, offset, n, acc, sketch, nullptr); break;
        case ValueReader::kAllNull:
            for (int64_t r = 0; r < n; ++r) acc.add_null();
            break;
    }
}

}  // namespace quarn

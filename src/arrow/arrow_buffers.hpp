// Reading the buffers of one Arrow child array in place: validity bitmap,
// value buffer, text offsets and bytes. An absent buffer is a null pointer
// here; the readers turn it into nulls (or empty texts for missing bytes).
#pragma once

#include <cstdint>
#include <cstring>

#include "arrow/c_data_interface.hpp"

namespace quarn {

struct ColumnBuffers {
    const uint8_t* validity = nullptr;    // buffer 0; null: every element is valid
    const uint8_t* values = nullptr;      // buffer 1: values, value bitmap or text offsets; null: absent
    const uint8_t* text_bytes = nullptr;  // buffer 2 of text formats; null: absent
};

// The buffers of `child` that exist: buffer i only when `buffers` is non-null
// and `n_buffers` exceeds i.
[[nodiscard]] inline ColumnBuffers column_buffers(const ArrowArray& child) noexcept {
    ColumnBuffers b;
    if (child.buffers == nullptr) return b;
    if (child.n_buffers >= 1) b.validity = static_cast<const uint8_t*>(child.buffers[0]);
    if (child.n_buffers >= 2) b.values = static_cast<const uint8_t*>(child.buffers[1]);
    if (child.n_buffers >= 3) b.text_bytes = static_cast<const uint8_t*>(child.buffers[2]);
    return b;
}

// Bit k of a bitmap, least significant bit first.
[[nodiscard]] inline bool bit_is_set(const uint8_t* bits, int64_t k) noexcept {
    return (bits[k >> 3] >> (k & 7)) & 1u;
}

// Element k of a buffer of T. Producers built by hand need not align their
// buffers, so the load goes through memcpy (a plain load once compiled).
template <typename T>
[[nodiscard]] inline T load_element(const uint8_t* buffer, int64_t k) noexcept {
    T value;
    std::memcpy(&value, buffer + k * static_cast<int64_t>(sizeof(T)), sizeof(T));
    return value;
}

}  // namespace quarn

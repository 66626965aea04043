// Reading a fuzzer input: a few leading option bytes, then the text they
// apply to. An input too short for its options is skipped by the harness.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarn {

struct FuzzInput {
    const uint8_t* data;  // bytes not yet taken
    size_t size;          // their count

    // True when at least n bytes remain.
    [[nodiscard]] bool has(size_t n) const noexcept { return size >= n; }

    // The next byte; the caller checked has(1).
    uint8_t take() noexcept {
        --size;
        return *data++;
    }

    // The remaining bytes as text.
    [[nodiscard]] const char* text() const noexcept { return reinterpret_cast<const char*>(data); }
};

}  // namespace quarn

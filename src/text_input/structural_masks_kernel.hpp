// The body of the block mask kernels (structural_masks.hpp), written once and
// compiled once per instruction set: structural_masks.cpp for SSE2 and
// structural_masks_avx2.cpp (built with -mavx2) for AVX2. Everything here has
// internal linkage, so the two builds never stand in for each other.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "text_input/structural_masks.hpp"

namespace quarn {
namespace {

// The line-end bytes the outside mask looks for; the quote stands in for
// them where they are not looked for, since it is in the mask anyway.
inline char line_first(const StructuralBytes& b) noexcept {
    return b.line_ends ? '\n' : static_cast<char>(b.quote);
}
inline char line_second(const StructuralBytes& b) noexcept {
    return !b.line_ends ? static_cast<char>(b.quote) : b.cr_ends_records ? '\r' : '\n';
}
// The second byte the inside mask looks for, or the quote again.
inline char inside_second(const StructuralBytes& b) noexcept {
    return static_cast<char>(b.has_escape ? b.escape : b.quote);
}

// W bytes as one vector (GCC vector extensions); compares give 0 or -1 per byte.
template <int W>
struct Vec {
    typedef char type __attribute__((vector_size(W)));
};

// One bit per byte of a compare result, by the instruction set's move-mask.
inline uint64_t move_mask(Vec<16>::type v) noexcept {
    return static_cast<uint16_t>(_mm_movemask_epi8(reinterpret_cast<__m128i>(v)));
}
#if defined(__AVX2__)
inline uint64_t move_mask(Vec<32>::type v) noexcept {
    return static_cast<uint32_t>(_mm256_movemask_epi8(reinterpret_cast<__m256i>(v)));
}
#endif

// Five compares and two mask extractions per vector of W bytes.
template <int W>
inline BlockMasks masks_with(const char* block, const StructuralBytes& b) noexcept {
    using V = typename Vec<W>::type;
    const V zero{};
    const V quote = zero + static_cast<char>(b.quote);
    const V delimiter = zero + static_cast<char>(b.delimiter);
    const V line1 = zero + line_first(b);
    const V line2 = zero + line_second(b);
    const V inside2 = zero + inside_second(b);
    BlockMasks m{0, 0};
    for (int i = 0; i < 64 / W; ++i) {
        V v;
        __builtin_memcpy(&v, block + W * i, W);
        const V q = v == quote;
        const V out = q | (v == delimiter) | (v == line1) | (v == line2);
        const V in = q | (v == inside2);
        m.outside |= move_mask(out) << (W * i);
        m.inside |= move_mask(in) << (W * i);
    }
    return m;
}

// Two compares per vector and one mask extraction per block.
template <int W>
inline uint64_t first_quote_block_with(const char* data, uint64_t block, uint64_t end,
                                       const StructuralBytes& b) noexcept {
    using V = typename Vec<W>::type;
    const V zero{};
    const V quote = zero + static_cast<char>(b.quote);
    const V inside2 = zero + inside_second(b);
    for (; block < end; block += 64) {
        V any = zero;
        for (int i = 0; i < 64 / W; ++i) {
            V v;
            __builtin_memcpy(&v, data + block + W * i, W);
            any |= (v == quote) | (v == inside2);
        }
        if (move_mask(any) != 0) return block;
    }
    return end;
}

}  // namespace
}  // namespace quarn

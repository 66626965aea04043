// The structural bytes of a 64-byte block of delimited text, as bit masks:
// bit i stands for byte i of the block.
//
// Written for this project rather than taken from a SIMD library: the work is
// five byte compares and two mask extractions per block, which SSE2 and AVX2
// intrinsics say directly, and Debian's Highway would add a dependency and a
// dispatch layer for no gain here.
//
// Contract: the kernels read exactly 64 bytes at `block`, allocate nothing and
// give identical masks; block_masks picks the widest one the CPU runs, once.
#pragma once

#include <cstdint>

namespace quarn {

// The bytes a block is searched for.
struct StructuralBytes {
    uint8_t delimiter;
    uint8_t quote;
    uint8_t escape;          // searched only when has_escape
    bool has_escape;
    bool cr_ends_records;    // CR is a line end as well as LF
    bool line_ends;          // LF (and CR) are searched at all; off within one record
};

struct BlockMasks {
    uint64_t outside;  // bytes that matter outside quotes: quote, delimiter, line ends
    uint64_t inside;   // bytes that matter inside quotes: quote, escape
};

using MaskKernel = BlockMasks (*)(const char* block, const StructuralBytes& bytes) noexcept;

// The first block at or after `block` and before `end` whose inside mask is
// not empty; `end` when there is none. Both are offsets into `data`, a
// multiple of 64 bytes apart, and data[block, end) is readable. For walks
// that only follow quotes: blocks without one are passed over at two
// compares per vector, in one call.
using QuoteFinder = uint64_t (*)(const char* data, uint64_t block, uint64_t end,
                                 const StructuralBytes& bytes) noexcept;

// SSE2, the x86-64 baseline.
[[nodiscard]] BlockMasks block_masks_sse2(const char* block, const StructuralBytes& bytes) noexcept;

// AVX2; only to be called where the CPU has it (cpu_has_avx2).
[[nodiscard]] BlockMasks block_masks_avx2(const char* block, const StructuralBytes& bytes) noexcept;

[[nodiscard]] uint64_t first_quote_block_sse2(const char* data, uint64_t block, uint64_t end,
                                              const StructuralBytes& bytes) noexcept;
[[nodiscard]] uint64_t first_quote_block_avx2(const char* data, uint64_t block, uint64_t end,
                                              const StructuralBytes& bytes) noexcept;

[[nodiscard]] bool cpu_has_avx2() noexcept;

// The kernels for this CPU, chosen on first use.
[[nodiscard]] MaskKernel block_mask_kernel() noexcept;
[[nodiscard]] QuoteFinder quote_finder() noexcept;

}  // namespace quarn

/*
 * Instantiates the shared mask templates at 16 for SSE2 and picks between these and the AVX2
 * kernels by one CPU test, so both pickers settle on the same instruction set.
 */
#include "text_input/structural_masks.hpp"

#include "text_input/structural_masks_kernel.hpp"

namespace quarn {

BlockMasks block_masks_sse2(const char* block, const StructuralBytes& b) noexcept {
    return masks_with<16>(block, b);
}

uint64_t first_quote_block_sse2(const char* data, uint64_t block, uint64_t end,
                                const StructuralBytes& b) noexcept {
    return first_quote_block_with<16>(data, block, end, b);
}

bool cpu_has_avx2() noexcept { return __builtin_cpu_supports("avx2") != 0; }

MaskKernel block_mask_kernel() noexcept {
    // A function-local static is initialised once even when threads race here; later calls just
    // return the stored pointer.
    static const MaskKernel chosen = cpu_has_avx2() ? block_masks_avx2 : block_masks_sse2;
    return chosen;
}

QuoteFinder quote_finder() noexcept {
    static const QuoteFinder chosen = cpu_has_avx2() ? first_quote_block_avx2 : first_quote_block_sse2;
    return chosen;
}

}  // namespace quarn

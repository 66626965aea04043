#include "text_input/structural_masks.hpp"

#include "text_input/structural_masks_kernel.hpp"

namespace quarn {

BlockMasks block_masks_sse2(const char* block, const StructuralBytes& b) noexcept {
    return masks_with<16>(block, b);
}

uint64_t inside_mask_sse2(const char* block, const StructuralBytes& b) noexcept {
    return inside_with<16>(block, b);
}

bool cpu_has_avx2() noexcept { return __builtin_cpu_supports("avx2") != 0; }

MaskKernel block_mask_kernel() noexcept {
    static const MaskKernel chosen = cpu_has_avx2() ? block_masks_avx2 : block_masks_sse2;
    return chosen;
}

InsideKernel inside_mask_kernel() noexcept {
    static const InsideKernel chosen = cpu_has_avx2() ? inside_mask_avx2 : inside_mask_sse2;
    return chosen;
}

}  // namespace quarn

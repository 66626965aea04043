// Built with -mavx2 (CMakeLists.txt); called only where the CPU has AVX2.
#include "text_input/structural_masks_kernel.hpp"

quarn::BlockMasks quarn::block_masks_avx2(const char* block, const StructuralBytes& b) noexcept {
    return masks_with<32>(block, b);
}

uint64_t quarn::first_quote_block_avx2(const char* data, uint64_t block, uint64_t end,
                                       const StructuralBytes& b) noexcept {
    return first_quote_block_with<32>(data, block, end, b);
}

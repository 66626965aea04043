// MurmurHash3's 64-bit finalizer, shared by the value hashes and the
// checksum of serialized states. Pure, allocation-free, does not throw.
#pragma once

#include <cstdint>

namespace quarn {

// MurmurHash3's 64-bit finalizer (fmix64); all arithmetic modulo 2^64.
[[nodiscard]] constexpr uint64_t fmix64(uint64_t k) noexcept {
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdULL;
    k ^= k >> 33;
    k *= 0xc4ceb9fe1a85ec53ULL;
    k ^= k >> 33;
    return k;
}

}  // namespace quarn

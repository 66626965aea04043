// Hashes shared by the cardinality sketch and the exact distinct sets.
//
// Numbers hash by value: the key of a double is its IEEE-754 bit pattern,
// except that +0.0 and -0.0 both use the key 0, so every value that compares
// equal hashes equally (NaN never reaches a set). Texts hash their raw bytes.
// Every function is pure, allocation-free and does not throw.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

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

// Key of a number: 0 for +0.0 and -0.0, else the bits of the double.
// PERF NOTE: a mask on the bits rather than a branch on x == 0.0, which a
// column of zeros and ones would mispredict half the time.
[[nodiscard]] inline uint64_t number_key(double x) noexcept {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits & (0 - static_cast<uint64_t>((bits << 1) != 0));
}

// Hash of a numeric value; the key 0 hashes to 0.
[[nodiscard]] inline uint64_t hash_number(double x) noexcept { return fmix64(number_key(x)); }

// 64-bit FNV-1a over the bytes in order; an empty text gives the offset basis.
[[nodiscard]] inline uint64_t fnv1a64(const char* data, size_t length) noexcept {
    uint64_t h = 0xcbf29ce484222325ULL;
    for (size_t i = 0; i < length; ++i) {
        h ^= static_cast<unsigned char>(data[i]);
        h *= 0x100000001b3ULL;
    }
    return h;
}

// Hash of a text value: fmix64 of its FNV-1a value.
[[nodiscard]] inline uint64_t hash_bytes(const char* data, size_t length) noexcept {
    return fmix64(fnv1a64(data, length));
}

// hash_bytes of texts[rows[i]] into out[i], for i < count.
// PERF NOTE: FNV-1a is one multiplication per byte that waits for the last;
// four texts hashed side by side keep four such chains in flight, over the
// bytes the four have in common, then each finishes alone.
inline void hash_texts(const std::string_view* texts, const uint32_t* rows, size_t count, uint64_t* out) noexcept {
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const std::string_view t[4] = {texts[rows[i]], texts[rows[i + 1]], texts[rows[i + 2]], texts[rows[i + 3]]};
        uint64_t h[4] = {0xcbf29ce484222325ULL, 0xcbf29ce484222325ULL, 0xcbf29ce484222325ULL, 0xcbf29ce484222325ULL};
        size_t common = t[0].size();
        for (size_t k = 1; k < 4; ++k) common = t[k].size() < common ? t[k].size() : common;
        for (size_t j = 0; j < common; ++j) {
            for (size_t k = 0; k < 4; ++k) {
                h[k] ^= static_cast<unsigned char>(t[k][j]);
                h[k] *= 0x100000001b3ULL;
            }
        }
        for (size_t k = 0; k < 4; ++k) {
            for (size_t j = common; j < t[k].size(); ++j) {
                h[k] ^= static_cast<unsigned char>(t[k][j]);
                h[k] *= 0x100000001b3ULL;
            }
            out[i + k] = fmix64(h[k]);
        }
    }
    for (; i < count; ++i) out[i] = hash_bytes(texts[rows[i]].data(), texts[rows[i]].size());
}

}  // namespace quarn

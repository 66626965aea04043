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

#include "common/mix64.hpp"

namespace quarn {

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

// FNV-1a steps over bytes [from, to) of one text.
inline uint64_t fnv1a_steps(uint64_t h, const unsigned char* bytes, size_t from, size_t to) noexcept {
    for (size_t j = from; j < to; ++j) h = (h ^ bytes[j]) * 0x100000001b3ULL;
    return h;
}

// hash_bytes of texts[rows[i]] into out[i], for i < count.
// PERF NOTE: FNV-1a is one multiplication per byte that waits for the last,
// and the loop's exit at a text's variable length is mispredicted, so texts
// hashed one after the other do not overlap. Four texts are hashed side by
// side in four chains held in registers, over the bytes they all have; the
// rest of each then alone. About twice the speed for texts of 8 to 60 bytes.
inline void hash_texts(const std::string_view* texts, const uint32_t* rows, size_t count, uint64_t* out) noexcept {
    constexpr uint64_t kBasis = 0xcbf29ce484222325ULL;
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const std::string_view t0 = texts[rows[i]];
        const std::string_view t1 = texts[rows[i + 1]];
        const std::string_view t2 = texts[rows[i + 2]];
        const std::string_view t3 = texts[rows[i + 3]];
        const auto* p0 = reinterpret_cast<const unsigned char*>(t0.data());
        const auto* p1 = reinterpret_cast<const unsigned char*>(t1.data());
        const auto* p2 = reinterpret_cast<const unsigned char*>(t2.data());
        const auto* p3 = reinterpret_cast<const unsigned char*>(t3.data());
        size_t common = t0.size();
        common = t1.size() < common ? t1.size() : common;
        common = t2.size() < common ? t2.size() : common;
        common = t3.size() < common ? t3.size() : common;
        uint64_t h0 = kBasis, h1 = kBasis, h2 = kBasis, h3 = kBasis;
        for (size_t j = 0; j < common; ++j) {
            h0 = (h0 ^ p0[j]) * 0x100000001b3ULL;
            h1 = (h1 ^ p1[j]) * 0x100000001b3ULL;
            h2 = (h2 ^ p2[j]) * 0x100000001b3ULL;
            h3 = (h3 ^ p3[j]) * 0x100000001b3ULL;
        }
        out[i] = fmix64(fnv1a_steps(h0, p0, common, t0.size()));
        out[i + 1] = fmix64(fnv1a_steps(h1, p1, common, t1.size()));
        out[i + 2] = fmix64(fnv1a_steps(h2, p2, common, t2.size()));
        out[i + 3] = fmix64(fnv1a_steps(h3, p3, common, t3.size()));
    }
    for (; i < count; ++i) out[i] = hash_bytes(texts[rows[i]].data(), texts[rows[i]].size());
}

}  // namespace quarn

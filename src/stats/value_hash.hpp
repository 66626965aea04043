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

// 64-bit FNV-1a: its offset basis and prime.
constexpr uint64_t kFnvBasis = 0xcbf29ce484222325ULL;
constexpr uint64_t kFnvPrime = 0x100000001b3ULL;

// FNV-1a steps over bytes [from, to) of one text, from the value h.
inline uint64_t fnv1a_steps(uint64_t h, const unsigned char* bytes, size_t from, size_t to) noexcept {
    for (size_t j = from; j < to; ++j) h = (h ^ bytes[j]) * kFnvPrime;
    return h;
}

// 64-bit FNV-1a over the bytes in order; an empty text gives the offset basis.
[[nodiscard]] inline uint64_t fnv1a64(const char* data, size_t length) noexcept {
    return fnv1a_steps(kFnvBasis, reinterpret_cast<const unsigned char*>(data), 0, length);
}

// Hash of a text value: fmix64 of its FNV-1a value.
[[nodiscard]] inline uint64_t hash_bytes(const char* data, size_t length) noexcept {
    return fmix64(fnv1a64(data, length));
}

// FNV-1a of `lanes` texts side by side over bytes [from, to) of each.
template <size_t kLanes>
inline void fnv1a_lanes(const char* const* bytes, uint64_t* h, size_t from, size_t to) noexcept {
    for (size_t j = from; j < to; ++j) {
        for (size_t k = 0; k < kLanes; ++k) {
            h[k] ^= static_cast<unsigned char>(bytes[k][j]);
            h[k] *= kFnvPrime;
        }
    }
}

// Groups of four texts whose longest is shorter than this are hashed without sorting.
constexpr size_t kShortText = 64;

// hash_bytes of texts[rows[i]] into out[i], for i < count.
// PERF NOTE: FNV-1a is one multiplication per byte that waits for the last,
// and the loop's exit at a text's variable length is mispredicted, so texts
// hashed one after the other do not overlap. Four texts are hashed side by
// side. Short ones in four chains held in registers over the bytes all four
// have, then each one's rest alone (up to twice the speed of one after the
// other for texts of 8 to 60 bytes). Long ones shortest first: all four over
// the bytes they have in common, then the three longer ones, then two, then
// the longest alone (the compiler turns those lanes into vector code).
inline void hash_texts(const std::string_view* texts, const uint32_t* rows, size_t count, uint64_t* out) noexcept {
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        std::string_view t[4];
        size_t longest = 0;
        size_t common = SIZE_MAX;
        for (size_t k = 0; k < 4; ++k) {
            t[k] = texts[rows[i + k]];
            longest = t[k].size() > longest ? t[k].size() : longest;
            common = t[k].size() < common ? t[k].size() : common;
        }
        if (longest < kShortText) {
            const auto* p0 = reinterpret_cast<const unsigned char*>(t[0].data());
            const auto* p1 = reinterpret_cast<const unsigned char*>(t[1].data());
            const auto* p2 = reinterpret_cast<const unsigned char*>(t[2].data());
            const auto* p3 = reinterpret_cast<const unsigned char*>(t[3].data());
            uint64_t h0 = kFnvBasis, h1 = kFnvBasis, h2 = kFnvBasis, h3 = kFnvBasis;
            for (size_t j = 0; j < common; ++j) {
                h0 = (h0 ^ p0[j]) * kFnvPrime;
                h1 = (h1 ^ p1[j]) * kFnvPrime;
                h2 = (h2 ^ p2[j]) * kFnvPrime;
                h3 = (h3 ^ p3[j]) * kFnvPrime;
            }
            out[i] = fmix64(fnv1a_steps(h0, p0, common, t[0].size()));
            out[i + 1] = fmix64(fnv1a_steps(h1, p1, common, t[1].size()));
            out[i + 2] = fmix64(fnv1a_steps(h2, p2, common, t[2].size()));
            out[i + 3] = fmix64(fnv1a_steps(h3, p3, common, t[3].size()));
            continue;
        }
        // Lane k holds text order[k]; the lanes are sorted by length.
        size_t order[4] = {0, 1, 2, 3};
        for (size_t a = 1; a < 4; ++a) {
            for (size_t b = a; b > 0 && t[order[b]].size() < t[order[b - 1]].size(); --b) {
                const size_t swap = order[b];
                order[b] = order[b - 1];
                order[b - 1] = swap;
            }
        }
        const char* bytes[4];
        uint64_t h[4];
        for (size_t k = 0; k < 4; ++k) {
            bytes[k] = t[order[k]].data();
            h[k] = kFnvBasis;
        }
        fnv1a_lanes<4>(bytes, h, 0, t[order[0]].size());
        fnv1a_lanes<3>(bytes + 1, h + 1, t[order[0]].size(), t[order[1]].size());
        fnv1a_lanes<2>(bytes + 2, h + 2, t[order[1]].size(), t[order[2]].size());
        fnv1a_lanes<1>(bytes + 3, h + 3, t[order[2]].size(), t[order[3]].size());
        for (size_t k = 0; k < 4; ++k) out[i + order[k]] = fmix64(h[k]);
    }
    for (; i < count; ++i) out[i] = hash_bytes(texts[rows[i]].data(), texts[rows[i]].size());
}

}  // namespace quarn

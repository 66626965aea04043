// The 128-bit hash of a whole row, built a column at a time: the one
// definition of "the same row" behind the duplicate-row count.
//
// Contract:
// - A row's hash is the sum (two 64-bit lanes, each modulo 2^64) of its
//   non-null cells' hashes; a null cell adds nothing, so every null spelling
//   is one null and a column a table lacks (a union of tables) is the same
//   as a column of nulls.
// - A cell's hash is 128 bits of its bytes or its value seeded with its
//   column's seed (add_cell_bytes and the readers say how; the text reader
//   derives it from the column statistics' own hash of the value where it
//   can), the seed coming from the column's name and how many columns of that name
//   stand before it: the same value in another column hashes differently
//   (column order matters), while tables whose columns stand in another
//   order but match by name hash their rows alike.
// - Pure, allocation-free, does not throw.
//
// XXH3 (Debian's libxxhash-dev, inlined) for long cells rather than the
// FNV-1a of the distinct sets: it reads 16 bytes per step where FNV-1a waits
// on one multiplication per byte, and every cell of a table is hashed here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "common/mix64.hpp"
#include "stats/column_block.hpp"

namespace quarn {

struct RowHash {
    uint64_t high = 0;  // the lane whose leading bits decide the sampling
    uint64_t low = 0;

    friend bool operator==(const RowHash& a, const RowHash& b) noexcept {
        return a.high == b.high && a.low == b.low;
    }
    friend bool operator<(const RowHash& a, const RowHash& b) noexcept {
        return a.high != b.high ? a.high < b.high : a.low < b.low;
    }
};

// The seed of the `occurrence`-th (0-based) column called `name`.
[[nodiscard]] inline uint64_t column_hash_seed(std::string_view name, uint64_t occurrence) noexcept {
    return XXH3_64bits_withSeed(name.data(), name.size(), fmix64(occurrence + 1));
}

// The seeds of a table's columns, named in order.
[[nodiscard]] std::vector<uint64_t> column_hash_seeds(const std::vector<std::string>& names);

namespace row_hash_detail {

// Keys of the short-cell mix (digits of pi).
constexpr uint64_t kKey0 = 0x243f6a8885a308d3ULL;
constexpr uint64_t kKey1 = 0x13198a2e03707344ULL;
constexpr uint64_t kKey2 = 0xa4093822299f31d0ULL;
constexpr uint64_t kKey3 = 0x082efa98ec4e6c89ULL;

// The product's two halves folded: the mix of wyhash.
[[nodiscard]] inline uint64_t mum(uint64_t x, uint64_t y) noexcept {
    const unsigned __int128 product = static_cast<unsigned __int128>(x) * y;
    return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
}

// The 8 bytes at p as a little-endian word, whatever the host.
[[nodiscard]] inline uint64_t load_le64(const char* p) noexcept {
    uint64_t w;
    std::memcpy(&w, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    w = __builtin_bswap64(w);
#endif
    return w;
}

// Masks that keep the first n bytes (n <= 16) of the low and the high word.
struct ShortMasks {
    uint64_t low[17];
    uint64_t high[17];
};
constexpr ShortMasks make_short_masks() {
    ShortMasks m{};
    for (int n = 0; n <= 16; ++n) {
        m.low[n] = n >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * n)) - 1;
        m.high[n] = n <= 8 ? 0 : n >= 16 ? ~uint64_t{0} : (uint64_t{1} << (8 * (n - 8))) - 1;
    }
    return m;
}
inline constexpr ShortMasks kShortMasks = make_short_masks();

// A cell of at most 16 bytes, as its two zero-padded words a and b.
inline void add_short(RowHash& row, uint64_t a, uint64_t b, size_t length, uint64_t seed) noexcept {
    row.high += mum(a ^ seed ^ kKey0, b ^ length ^ kKey1);
    row.low += mum(a ^ kKey2, b ^ (seed + length) ^ kKey3);
}

}  // namespace row_hash_detail

// Adds the cell of `length` bytes at `data` to a row's hash. A cell of at
// most 16 bytes is its two zero-padded little-endian words mixed twice by a
// 64x64->128-bit product (as wyhash mixes); a longer one is XXH3-128 of its
// bytes. Either way the result depends on the bytes and the seed only.
inline void add_cell_bytes(RowHash& row, const char* data, size_t length, uint64_t seed) noexcept {
    using namespace row_hash_detail;
    if (length <= 16) {
        char buffer[16] = {};
        std::memcpy(buffer, data, length);
        add_short(row, load_le64(buffer), load_le64(buffer + 8), length, seed);
        return;
    }
    const XXH128_hash_t h = XXH3_128bits_withSeed(data, length, seed);
    row.high += h.high64;
    row.low += h.low64;
}

// add_cell_bytes for a cell inside [begin, end): where 16 bytes from the
// cell's start still lie in that range they are read whole and masked.
// PERF NOTE: every field of a text file passes here. A copy of `length`
// bytes, or XXH3's choice between its short forms, branches on the length,
// which varies from row to row in most columns; one 16-byte read and two
// masks from a table take no branch on it.
inline void add_cell_in(RowHash& row, const char* data, size_t length, uint64_t seed, uintptr_t begin,
                        uintptr_t end) noexcept {
    using namespace row_hash_detail;
    const auto at = reinterpret_cast<uintptr_t>(data);
    if (length <= 16 && at >= begin && at + 16 <= end) {
        add_short(row, load_le64(data) & kShortMasks.low[length], load_le64(data + 8) & kShortMasks.high[length],
                  length, seed);
        return;
    }
    add_cell_bytes(row, data, length, seed);
}

// Adds a block's cells to the hashes of its rows, by value: integers and
// numbers by their 8 bytes (numbers by value_hash's key, so that 0.0 and
// -0.0 are one value; NaN and infinities are nulls as the statistics take
// them), texts and binary values by their bytes. False when some cell could
// be compared by less than its value (values known by their length only, a
// mismatch without a value): the row count is then not exact. Decided once
// per block.
[[nodiscard]] bool add_block_row_hashes(const ColumnBlock& block, uint64_t seed, RowHash* hashes) noexcept;

}  // namespace quarn

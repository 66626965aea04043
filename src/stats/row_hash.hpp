// The 128-bit hash of a whole row, built a column at a time: the one
// definition of "the same row" behind the duplicate-row count.
//
// Contract:
// - A row's hash is the sum (two 64-bit lanes, each modulo 2^64) of its
//   non-null cells' hashes; a null cell adds nothing, so every null spelling
//   is one null and a column a table lacks (a union of tables) is the same
//   as a column of nulls.
// - A cell's hash is XXH3-128 of its bytes seeded with its column's seed,
//   which comes from the column's name and how many columns of that name
//   stand before it: the same value in another column hashes differently
//   (column order matters), while tables whose columns stand in another
//   order but match by name hash their rows alike.
// - Pure, allocation-free, does not throw.
//
// XXH3 (Debian's libxxhash-dev, inlined) rather than the FNV-1a of the
// distinct sets: it reads 8 to 16 bytes per step where FNV-1a waits on one
// multiplication per byte, and every cell of a table is hashed here.
#pragma once

#include <cstddef>
#include <cstdint>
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

// Adds the cell of `length` bytes at `data` to a row's hash.
inline void add_cell_bytes(RowHash& row, const void* data, size_t length, uint64_t seed) noexcept {
    const XXH128_hash_t h = XXH3_128bits_withSeed(data, length, seed);
    row.high += h.high64;
    row.low += h.low64;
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

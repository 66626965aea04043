/*
 * Hashes table rows one column at a time into an array of running sums that the caller owns. One
 * function turns the column names into seeds; the other takes a block of one column with its seed
 * and adds each non-null cell to the sum of its row. Because the sums are only added to, columns
 * may be processed in any order, but hashes needs an entry for each row of the block. A false
 * result does not undo anything: the cells that could be hashed have been added.
 */
#include "stats/row_hash.hpp"

#include <cmath>
#include <unordered_map>

#include "stats/value_hash.hpp"

namespace quarn {

std::vector<uint64_t> column_hash_seeds(const std::vector<std::string>& names) {
    std::unordered_map<std::string_view, uint64_t> seen;
    std::vector<uint64_t> seeds;
    seeds.reserve(names.size());
    // The names a, b, a get occurrences 0, 0, 1, so equal names still get separate seeds. The
    // map's keys are views into names, which outlives it.
    for (const std::string& name : names) seeds.push_back(column_hash_seed(name, seen[name]++));
    return seeds;
}

namespace {

constexpr auto kValueKind = static_cast<uint8_t>(CellKind::kValue);
constexpr auto kBigKind = static_cast<uint8_t>(CellKind::kBigUnsigned);
constexpr auto kMismatchKind = static_cast<uint8_t>(CellKind::kMismatch);
// Integers above INT64_MAX share their 8 bytes with negative ones: another seed.
constexpr uint64_t kBigSeed = 0x9e3779b97f4a7c15ULL;

// A cell that is one 8-byte word.
void add_word(RowHash& row, uint64_t word, uint64_t seed) noexcept { row_hash_detail::add_short(row, word, 0, 8, seed); }

// Runs cell(r) for each row holding a value; true when no row was a mismatch.
template <typename Cell>
bool each_value(const ColumnBlock& block, Cell cell) noexcept {
    // Without a kinds array every row is taken to hold a value.
    if (block.kinds == nullptr) {
        for (size_t r = 0; r < block.rows; ++r) cell(r);
        return true;
    }
    bool mismatch = false;
    for (size_t r = 0; r < block.rows; ++r) {
        const uint8_t kind = block.kinds[r];
        if (kind == kValueKind) cell(r);
        // The scan goes on after a mismatch, so later rows still get their cells.
        mismatch = mismatch || kind == kMismatchKind;
    }
    return !mismatch;
}

}  // namespace

bool add_block_row_hashes(const ColumnBlock& block, uint64_t seed, RowHash* hashes) noexcept {
    switch (block.form) {
        case ValueForm::kNone:
            return each_value(block, [](size_t) {});
        case ValueForm::kInteger: {
            // These cells need a pass of their own, since each_value skips every kind but kValue.
            if (block.kinds != nullptr) {
                for (size_t r = 0; r < block.rows; ++r) {
                    if (block.kinds[r] == kBigKind) add_word(hashes[r], block.big_values[r], seed ^ kBigSeed);
                }
            }
            return each_value(block, [&](size_t r) { add_word(hashes[r], static_cast<uint64_t>(block.ints[r]), seed); });
        }
        case ValueForm::kDouble:
            return each_value(block, [&](size_t r) {
                if (!std::isfinite(block.numbers[r])) return;
                add_word(hashes[r], number_key(block.numbers[r]), seed);
            });
        case ValueForm::kText:
            return each_value(block, [&](size_t r) {
                add_cell_bytes(hashes[r], block.texts[r].data(), block.texts[r].size(), seed);
            });
        case ValueForm::kLength:
            if (block.texts != nullptr) {
                return each_value(block, [&](size_t r) {
                    add_cell_bytes(hashes[r], block.texts[r].data(), block.texts[r].size(), seed);
                });
            }
            (void)each_value(block, [&](size_t r) { add_word(hashes[r], static_cast<uint64_t>(block.lengths[r]), seed); });
            return false;
    }
    return false;
}

}  // namespace quarn

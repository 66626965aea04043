#include "stats/row_hash.hpp"

#include <cmath>
#include <unordered_map>

#include "stats/value_hash.hpp"

namespace quarn {

std::vector<uint64_t> column_hash_seeds(const std::vector<std::string>& names) {
    std::unordered_map<std::string_view, uint64_t> seen;
    std::vector<uint64_t> seeds;
    seeds.reserve(names.size());
    for (const std::string& name : names) seeds.push_back(column_hash_seed(name, seen[name]++));
    return seeds;
}

namespace {

constexpr auto kValueKind = static_cast<uint8_t>(CellKind::kValue);
constexpr auto kBigKind = static_cast<uint8_t>(CellKind::kBigUnsigned);
constexpr auto kMismatchKind = static_cast<uint8_t>(CellKind::kMismatch);
// Integers above INT64_MAX share their 8 bytes with negative ones: another seed.
constexpr uint64_t kBigSeed = 0x9e3779b97f4a7c15ULL;

// Runs cell(r) for each row holding a value; true when no row was a mismatch.
template <typename Cell>
bool each_value(const ColumnBlock& block, Cell cell) noexcept {
    if (block.kinds == nullptr) {
        for (size_t r = 0; r < block.rows; ++r) cell(r);
        return true;
    }
    bool mismatch = false;
    for (size_t r = 0; r < block.rows; ++r) {
        const uint8_t kind = block.kinds[r];
        if (kind == kValueKind) cell(r);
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
            if (block.kinds != nullptr) {
                for (size_t r = 0; r < block.rows; ++r) {
                    if (block.kinds[r] == kBigKind) add_cell_bytes(hashes[r], &block.big_values[r], 8, seed ^ kBigSeed);
                }
            }
            return each_value(block, [&](size_t r) { add_cell_bytes(hashes[r], &block.ints[r], 8, seed); });
        }
        case ValueForm::kDouble:
            return each_value(block, [&](size_t r) {
                if (!std::isfinite(block.numbers[r])) return;
                const uint64_t key = number_key(block.numbers[r]);
                add_cell_bytes(hashes[r], &key, 8, seed);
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
            (void)each_value(block, [&](size_t r) { add_cell_bytes(hashes[r], &block.lengths[r], 8, seed); });
            return false;
    }
    return false;
}

}  // namespace quarn

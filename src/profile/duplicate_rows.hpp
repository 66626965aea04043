// The duplicate rows of a table: rows whose every cell equals that of an
// earlier row (a null equals a null), found by their 128-bit row hashes.
//
// Contract:
// - add(hashes, n, first_row) takes the hashes of rows first_row ..
//   first_row + n - 1 of this state (0-based, after every row it holds).
//   merge(later, rows_before) folds in the state of the rows that follow,
//   whose rows are numbered from rows_before. The merge of any split of the
//   rows in input order gives the one-pass state.
// - Exact while at most `budget` distinct row hashes have been seen: the
//   count is rows - distinct rows. Past the budget the state keeps only the
//   hashes whose `level` leading bits are zero (a rate of 2^-level; equal rows
//   share a hash, so they are kept or dropped together) and the level rises
//   whenever the kept hashes pass the budget; two states merge at the larger
//   level. The estimate is the sampled rows' duplicates times 2^level.
// - Examples: the smallest row numbers that repeat an earlier row, each with
//   the first row it repeats (at most DUPLICATE_ROW_EXAMPLES). They do not
//   depend on the split while the count is exact.
// - `coarse` is set when some cells were compared by less than their value
//   (Arrow lists and maps by their length, columns of a format not read): the
//   count is then not exact, whatever the level.
// - add allocates only when the table of hashes grows or the level rises.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "stats/row_hash.hpp"

namespace quarn {

// Distinct row hashes a state holds at most: 2^16 of 32 bytes in memory (a
// table of 2^17 slots, 4 MiB) and about 21 bytes each in a serialized state,
// which keeps the duplicate part of a state under 1.5 MB.
constexpr size_t DUPLICATE_ROW_BUDGET = size_t{1} << 16;
// Example duplicate rows kept.
constexpr size_t DUPLICATE_ROW_EXAMPLES = 5;

// A distinct row hash: how many rows had it and the first of them.
struct DuplicateEntry {
    RowHash hash;
    int64_t count = 0;  // rows with this hash; 0 marks an empty slot
    int64_t first = 0;  // the first of them, 0-based
};

// Row `row` repeats row `first` (both 0-based).
struct DuplicateExample {
    int64_t row = 0;
    int64_t first = 0;
    RowHash hash;
};

// What a profile reports.
struct DuplicateRowsResult {
    int64_t duplicate_rows = 0;   // rows - distinct rows (an estimate when not exact)
    bool exact = true;
    double bound = 0.0;           // how far a sampled estimate may be off (see finalize); 0 when not sampled
    std::vector<DuplicateExample> examples;
};

struct DuplicateRows {
    size_t budget = DUPLICATE_ROW_BUDGET;  // distinct hashes kept at most (smaller only in tests)
    uint32_t level = 0;                    // hashes kept: the `level` leading bits of `high` are zero
    bool coarse = false;                   // some cells compared by less than their value
    int64_t sampled_duplicates = 0;        // sum over the kept hashes of (count - 1)
    std::vector<DuplicateExample> examples;  // by row, at most DUPLICATE_ROW_EXAMPLES

    void add(const RowHash* hashes, size_t n, int64_t first_row);
    void merge(const DuplicateRows& later, int64_t rows_before);
    [[nodiscard]] DuplicateRowsResult finalize(int64_t rows) const;

    // The kept entries, sorted by hash (for the state's bytes).
    [[nodiscard]] std::vector<DuplicateEntry> sorted_entries() const;
    // The kept entries read back from bytes into an empty state: distinct
    // hashes that pass the level, at most `budget` of them. One table of the
    // size inserting them one by one would have grown to.
    void restore(const std::vector<DuplicateEntry>& entries);
    [[nodiscard]] size_t size() const noexcept { return size_; }
    // The hash passes the current level.
    [[nodiscard]] bool kept(const RowHash& hash) const noexcept { return (hash.high & level_mask()) == 0; }

private:
    std::vector<DuplicateEntry> slots_;  // open addressing, linear probing, at most half full
    size_t size_ = 0;                    // entries in use

    [[nodiscard]] uint64_t level_mask() const noexcept {
        return level == 0 ? 0 : ~uint64_t{0} << (64 - level);
    }
    // The slot of the hash, or the empty slot where it would go.
    [[nodiscard]] DuplicateEntry& slot_of(const RowHash& hash) noexcept;
    [[nodiscard]] const DuplicateEntry* find(const RowHash& hash) const noexcept;
    // After an entry was added: raise the level past the budget, grow the table when half full.
    void settle();
    // The entries past which settle has something to do.
    [[nodiscard]] size_t settle_size() const noexcept;
    void rebuild(size_t capacity);
};

}  // namespace quarn

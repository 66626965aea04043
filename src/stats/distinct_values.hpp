// The distinct values of one column: exactly, in sets that give up past a cap,
// and approximately, in the cardinality sketch beside them.
//
// Contract:
// - Four exact sets, chosen by what the values are: texts (the first 64
//   distinct texts kept in a small list before a hash set is built), doubles
//   (numerically: +0.0 and -0.0 are one value, the first one seen kept),
//   signed integers and integers above INT64_MAX. Integers stay in the two
//   integer sets while the column is pure int64 (the caller says so); when it
//   stops being pure, leave_pure_int64 moves them into the double set.
// - A set (the two integer sets together) holds at most DISTINCT_CAP values,
//   its texts at most TEXT_SET_BYTE_CAP bytes, and all sets together at most
//   set_budget bytes; the insertion that passes a limit empties the set,
//   releases its memory and sets its overflow flag for good.
// - The sketch sees every value of a block: numbers as doubles (NaN and
//   infinities too), texts and binary values by their bytes.
// - update, merge and leave_pure_int64 allocate only for new distinct values
//   and a growing table; finalize sorts a copy of the values.
// - Sets of any split of a sequence merge to the one-pass sets (up to the
//   caps and budgets, which a merge holds as the sum of both sides').
// - Every value is counted: the sets count each of theirs (small_counts for
//   the small list), and a set that gives up hands its counts to `beyond`,
//   which then takes the values the set would have taken. The counts of any
//   split merge to the one-pass counts while the set lives.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "stats/cardinality_sketch.hpp"
#include "stats/column_block.hpp"
#include "stats/distinct_listing.hpp"
#include "stats/flat_set.hpp"
#include "stats/value_sketches.hpp"

namespace quarn {

struct RowHashTarget;
struct TextMeanings;

constexpr size_t DISTINCT_CAP = 100000;       // values per exact set (integers: both sets together)
constexpr size_t SMALL_STRINGS_MAX = 64;      // texts kept in a list before a hash set is built
constexpr size_t kSmallIndexSlots = 2 * SMALL_STRINGS_MAX;  // slots of the small list's index (half full at most)
// Byte budgets of the exact sets, so that memory follows the bytes of the
// distinct values as well as their count. Past either, the growing set gives
// up (overflows) exactly as past DISTINCT_CAP values.
// - TEXT_SET_BYTE_CAP: the bytes of one column's distinct texts. 256 MiB:
//   100000 texts of 2.6 KiB; the longest texts of the benchmark files (posts
//   of up to 400 words) stay below it wherever they are still counted.
// - TABLE_SET_BYTE_BUDGET: the bytes (slots and texts) of the exact sets of
//   all columns of a table together. It is split evenly: each column's share
//   is set_budget, and while chunks are read at once each chunk gets its part
//   of that share, the parts adding up again in the merge. 2 GiB: the 50
//   columns of the widest benchmark file on 8 chunks still have 5 MiB per set
//   (a full set of 100000 integers takes 2 MiB), and every benchmark text
//   column that keeps its listing holds less than its share in every chunk;
//   only tables whose exact sets would pass gigabytes give up earlier (2000
//   columns on 8 chunks: 128 KiB per column and chunk).
constexpr size_t TEXT_SET_BYTE_CAP = size_t{256} << 20;
constexpr size_t TABLE_SET_BYTE_BUDGET = size_t{2} << 30;

// Exact distinct sets (flat_set.hpp): texts byte for byte, doubles
// numerically (+0.0 == -0.0), integers by value.
using StringSet = FlatTextSet;
using DoubleSet = FlatSet<double>;
using IntSet = FlatSet<int64_t>;
using BigUintSet = FlatSet<uint64_t>;

// A double of an int column written as an integer, saturated to the 64-bit ranges.
[[nodiscard]] std::string integer_text(double x);

// What a column publishes about its distinct values.
struct DistinctFigures {
    int64_t estimate = 0;      // the sketch's approximate count
    DistinctListing listing;   // the exact values, when available
};

struct DistinctValues {
    CardinalitySketch sketch;                // approximate count of every value
    std::vector<std::string> small_strings;  // up to 64 distinct texts while string_set is empty
    std::vector<uint64_t> small_hashes;      // hash_bytes of each of small_strings
    std::vector<uint64_t> small_counts;      // the count of each of small_strings
    std::array<uint8_t, kSmallIndexSlots> small_index{};  // position + 1 in small_strings by hash (0: none)
    StringSet string_set;                    // exact distinct texts
    bool strings_overflowed = false;         // the texts passed a limit; not tracked any more
    DoubleSet double_set;                    // exact distinct doubles (once not pure)
    bool doubles_overflowed = false;         // the doubles passed a limit
    IntSet int_set;                          // exact distinct signed integers (while pure)
    BigUintSet big_uint_set;                 // exact distinct integers above INT64_MAX (while pure)
    bool ints_overflowed = false;            // the two integer sets together passed a limit
    size_t set_budget = SIZE_MAX;            // bytes all exact sets may hold together
    ValueSketches beyond;                    // frequencies and quantiles past the sets that gave up

    // The block's values into the sketch and the sets; `pure`: the column is
    // pure int64, so integers go to the integer sets (else to the double set).
    // When `row_hashes` is set, each value of an int, float, bool or text
    // block is added to its row's hash (add_value_hash) by the sketch's hash
    // of it, an integer by that hash plus its 64 bits (integers beyond 2^53
    // share their double's hash); other rows are untouched.
    // When `past_set` is set, the texts that do not stay in the exact text
    // set are counted in it (TextMeanings::count_texts): those that pass a
    // set that gave up, and, when the set gives up, those it held.
    void update(const ColumnBlock& block, bool pure, const RowHashTarget* row_hashes = nullptr,
                TextMeanings* past_set = nullptr);

    // The column stopped being pure: the integers move into the double set
    // (as doubles, with the cap; integers beyond 2^53 may merge into one).
    void leave_pure_int64();

    // Folds the distinct values of the rows that follow; pure and later_pure
    // say whether each side's column was pure int64 (a receiver that stays
    // pure only when both were). The budgets add up. Texts that leave a set
    // here are not counted anywhere: the owner counts both sides' held
    // texts before it merges (ColumnState::merge).
    void merge(const DistinctValues& later, bool pure, bool later_pure);

    // Kinds of exact sets, as bits of overflowed_kinds and give_up.
    static constexpr uint8_t kTextSet = 1;
    static constexpr uint8_t kDoubleSet = 2;
    static constexpr uint8_t kIntegerSets = 4;

    // The kinds of sets that have given up.
    [[nodiscard]] uint8_t overflowed_kinds() const noexcept;

    // Gives up the sets of `kinds` as if they had passed a limit. For a part
    // of a column read while another part gave those sets up: merging a side
    // whose set gave up gives the receiver's up whatever it holds, so the
    // merged result is the same and this part stops filling a set in vain.
    // The integer sets only between parts that are both pure int64 (merge
    // treats integers of a column that is not pure as doubles).
    // `past_set`: as in update.
    void give_up(uint8_t kinds, TextMeanings* past_set = nullptr);

    // Adds the byte budget of a merged side (saturating).
    void add_budget(size_t later_budget) noexcept;

    // The sketch estimate and the exact listing for a column of `type`,
    // sorted byte-wise: its count of all values, and the first `keep` of
    // them. str: the texts. datetime: the texts, not available when the
    // column received numbers instead (Arrow dates and times). int / float:
    // from the double set when not pure (int columns print integers, float
    // columns "%f"), else from the integer sets. Other types: not available.
    [[nodiscard]] DistinctFigures finalize(int32_t type, bool pure, size_t keep = SIZE_MAX) const;

    // Appends a text to the small list of a state being read back: false
    // when the list is full or holds the text already.
    bool restore_small_text(std::string_view s, uint64_t count);

    // Every text the exact text set holds (small list included), with its
    // count, into `into` (TextMeanings::count_text).
    void count_held_texts(TextMeanings& into) const;
    // f(text, hash, count) for every text the exact text set holds (small
    // list included), in no particular order; the hash as it.hash() gives it.
    template <typename F>
    void for_each_held_text_hashed(F f) const {
        for (size_t k = 0; k < small_strings.size(); ++k) {
            f(std::string_view(small_strings[k]), small_hashes[k], small_counts[k]);
        }
        for (auto it = string_set.begin(); it != string_set.end(); ++it) f(*it, it.hash(), it.count());
    }

    // Values held by the exact sets together (what merging them into another column costs).
    [[nodiscard]] size_t held() const noexcept {
        return small_strings.size() + string_set.size() + double_set.size() + int_set.size() + big_uint_set.size();
    }

    // Bytes held by the exact sets together: slots and texts (small_strings
    // only while string_set is empty, so its bytes are summed only then).
    [[nodiscard]] size_t exact_set_bytes() const noexcept;

private:
    void offer_text(std::string_view s, uint64_t hash, TextMeanings* past_set);
    // The free slot of small_index where a text of this hash goes;
    // kSmallIndexSlots when the small list holds the text already, at *found.
    [[nodiscard]] size_t small_slot(std::string_view s, uint64_t hash, size_t* found) const noexcept;
    void keep_small_text(std::string_view s, uint64_t hash, size_t slot, uint64_t count);
    // A value counted `weight` times: into its set while the set lives, else into beyond.
    void count_text(std::string_view s, uint64_t hash, uint64_t weight);
    void count_double(double x, uint64_t weight);
    void count_int(int64_t v, uint64_t weight);
    void count_big_uint(uint64_t u, uint64_t weight);
    inline void offer_double(double x, uint64_t hash);
    inline void offer_int(int64_t v, uint64_t hash);
    void offer_big_uint(uint64_t u);
    void flush_small_strings();
    // merge's step for the later side's text set.
    void merge_texts(const StringSet& later);
    [[nodiscard]] bool over_set_budget() const noexcept { return exact_set_bytes() > set_budget; }
    [[nodiscard]] bool over_text_budget() const noexcept;
    // After a new value: the set's limits (cold: out of the insertion loops).
    [[gnu::noinline]] void check_double_set();
    [[gnu::noinline]] void check_integer_sets();
    // Cold paths: a set passed a limit; set the flag, hand the counts to
    // beyond and release the memory.
    void drop_string_set(TextMeanings* past_set = nullptr);
    void drop_double_set();
    void drop_integer_sets();
    // The value rows of block rows [begin, end) into rows (relative to
    // begin) and their numbers into the sketch, each hash into hashes;
    // returns how many.
    size_t sketch_numbers(const ColumnBlock& block, size_t begin, size_t end, uint32_t* rows,
                          uint64_t* hashes) noexcept;
    void update_numbers(const ColumnBlock& block, bool pure, const RowHashTarget* row_hashes);
    void update_texts(const ColumnBlock& block, const RowHashTarget* row_hashes, TextMeanings* past_set);
};

}  // namespace quarn

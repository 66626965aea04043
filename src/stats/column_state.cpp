#include "stats/column_state.hpp"

#include "stats/block_values.hpp"

namespace quarn {

namespace {

bool is_text_type(int32_t type) noexcept { return type == kTypeStr || type == kTypeDatetime; }

// A block that holds anything but nulls: a value (NaN included) or a mismatch.
bool holds_non_null(const ColumnBlock& block) noexcept {
    if (block.kinds == nullptr) return block.rows > 0;
    for (size_t r = 0; r < block.rows; ++r) {
        if (static_cast<CellKind>(block.kinds[r]) != CellKind::kNull) return true;
    }
    return false;
}

// Whether the numbers of a side read under `side` are numbers of a column
// that ends up `merged`: int and float sides always (the merged type is then
// int or float too), bool sides in a bool column.
bool numbers_count(int32_t side, int32_t merged) noexcept {
    return is_quantity_type(side) || (merged == kTypeBool && side == kTypeBool);
}

// The texts a side's exact set holds, into `into`, when its meanings leave them out.
void count_held_texts(TextMeanings& into, const ColumnState& side) {
    if (side.held_texts_pending) side.distinct.count_held_texts(into);
}

}  // namespace

void ColumnState::update(const ColumnBlock& block, const RowHashTarget* row_hashes) {
    counts.update(block);
    if (holds_non_null(block)) type = block.type;
    const bool was_pure = integers.is_pure_int64;
    integers.update(block);
    if (was_pure && !integers.is_pure_int64) distinct.leave_pure_int64();
    // PERF NOTE: the numbers are gathered once for the statistics that read them.
    const bool quantities = is_quantity_type(block.type);
    for_each_number_run(block, [this, quantities](const double* x, size_t count) {
        moments.update(x, count);
        range.update(x, count);
        sample.update(x, count);
        if (quantities) meanings.count_signs(x, count);
    });
    lengths.update(block);
    if (block.form == ValueForm::kText && held_texts_pending) {
        distinct.update(block, integers.is_pure_int64, row_hashes, &meanings);
        // PERF NOTE: counting a held text reads it where the set keeps it, at
        // random; a block's texts are read in order. Where the texts repeat
        // less than kHeldTextRepeats times each, counting every cell costs
        // less: the held texts are counted now and the cells from now on.
        const size_t held = distinct.small_strings.size() + distinct.string_set.size();
        if (held >= kHeldTextsChecked && counts.values < static_cast<int64_t>(kHeldTextRepeats * held)) {
            settle_meanings();
        }
        return;
    }
    distinct.update(block, integers.is_pure_int64, row_hashes);
    meanings.update(block, block.form == ValueForm::kInteger && name_suggests_time(name));
}

void ColumnState::give_up_sets(uint8_t kinds) {
    distinct.give_up(kinds, held_texts_pending ? &meanings : nullptr);
}

void ColumnState::settle_meanings() {
    count_held_texts(meanings, *this);
    held_texts_pending = false;
}

TextMeanings ColumnState::all_meanings() const {
    TextMeanings all = meanings;
    count_held_texts(all, *this);
    return all;
}

void ColumnState::merge(const ColumnState& later) {
    if (later.counts.total == 0) {
        distinct.add_budget(later.distinct.set_budget);
        return;
    }
    settle_meanings();  // the receiver's set changes below

    // --- Type reconciliation: the one place where sides of different types meet.
    const int32_t mine = type;
    const int32_t merged = type_priority(later.type) > type_priority(mine) ? later.type : mine;
    const int64_t my_values = counts.values;
    const int64_t their_values = later.counts.values;
    // Values accepted as text, booleans or dates in a column that ends up
    // numeric become mismatches.
    const bool mine_mismatch = is_quantity_type(merged) && mine > kTypeFloat;
    const bool theirs_mismatch = is_quantity_type(merged) && later.type > kTypeFloat;
    // Weights of the two sides' numbers (moments, extremes, sample).
    const int64_t my_weight = numbers_count(mine, merged) ? my_values : 0;
    const int64_t their_weight = numbers_count(later.type, merged) ? their_values : 0;
    // In a text column every value counts in the mean length; a side's
    // booleans count as values of no recorded length.
    TextLengths their_lengths = later.lengths;
    if (is_text_type(merged)) {
        lengths.count = my_values;
        their_lengths.count = their_values;
    }
    CellCounts their_counts = later.counts;
    if (mine_mismatch) counts.values_become_mismatches();
    if (theirs_mismatch) their_counts.values_become_mismatches();
    if (my_weight == 0) {
        meanings.drop_signs();
        moments = Moments();
        range = ValueRange();
    }
    if (mine_mismatch) sample.drop_values();
    static const Sample kNoValues;

    // --- The member states, each by its own algebra.
    type = merged;
    counts.merge(their_counts);
    if (their_weight > 0) {
        moments.merge(later.moments);
        range.merge(later.range);
    }
    sample.merge(theirs_mismatch ? kNoValues : later.sample, my_weight, their_weight);
    lengths.merge(their_lengths);
    distinct.merge(later.distinct, integers.is_pure_int64, later.integers.is_pure_int64);
    integers.merge(later.integers);
    meanings.merge(later.meanings, their_weight > 0);
    count_held_texts(meanings, later);
    if (unsupported_format.empty()) unsupported_format = later.unsupported_format;
}

}  // namespace quarn

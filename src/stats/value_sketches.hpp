// The frequencies and quantiles of a column's values past its exact counts:
// the heavy hitters of its texts and of its numbers, and the quantile sketch
// of its numbers.
//
// Contract:
// - Empty while the exact sets count every value: a set that gives up hands
//   its counts over as weights (seeding), and from then on the values it
//   would have taken come here. So every value is counted either in an
//   exact set or here, never in both.
// - Texts are first counted in a Misra–Gries stream (as views into the
//   block being read); numbers are gathered as order keys into runs, each
//   run sorted once for both summaries of the numbers. flush() summarizes
//   what is gathered and must run before the views expire (the end of an
//   update or merge). A flushed state holds no view.
// - merge folds the sketches of the rows that follow; the same inputs in the
//   same order give the same state.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "stats/frequent_items.hpp"
#include "stats/frequent_stream.hpp"
#include "stats/quantile_sketch.hpp"

namespace quarn {

struct ValueSketches {
    FrequentItems texts;       // heavy hitters of the texts
    FrequentItems numbers;     // heavy hitters of the numbers
    QuantileSketch quantiles;  // quantiles of the numbers

    void add_text(std::string_view s, uint64_t hash, uint64_t weight = 1) { text_stream_.add(hash, s, weight); }
    // The finite numbers of values[rows[i]] for i in [from, to).
    void add_numbers(const double* values, const uint32_t* rows, size_t from, size_t to);
    // A finite number with its count. PERF NOTE: merges of the exact counts
    // of continuous columns are mostly counts of 1; those join the runs of
    // single numbers (the vectorized sort) instead of the weighted ones.
    void add_number(double x, uint64_t weight) {
        if (weight == 1) {
            pending_keys_.push_back(number_order_key(x));
            if (pending_keys_.size() >= kPendingMax) flush_keys();
            return;
        }
        pending_weighted_.emplace_back(x, weight);
        if (pending_weighted_.size() >= kPendingMax) flush_weighted();
    }
    void flush() {
        text_stream_.fold(texts);
        flush_numbers();
    }
    void merge(const ValueSketches& later);
    // The distinct texts of an exact set with their counts, folded into
    // `texts` as one more summary (an exact count table is a summary whose
    // error is 0): for_each(f) calls f(text, hash, count) once per text, of
    // `distinct` texts.
    // PERF NOTE: a merge into a column past its exact counts takes the later
    // side's counted texts so rather than one by one through the stream
    // (which decrements its counters every 257 distinct texts): past 256
    // texts, those counted once and not in the summary cannot outlast the
    // cut and are neither listed nor sorted.
    template <typename ForEach>
    void add_text_counts(size_t distinct, ForEach for_each) {
        const bool many = distinct > FREQUENT_ITEMS_KEPT;
        start_text_counts();
        KeyFilter in_summary;
        in_summary.fill(texts.items);
        uint64_t unlisted = 0;
        for_each([&](std::string_view s, uint64_t hash, uint64_t count) {
            if (!many || count >= 2 || in_summary.contains(hash)) {
                listed_texts_.push_back(WeightedValue{hash, s, count});
            } else {
                ++unlisted;
            }
        });
        finish_text_counts(unlisted, many);
    }

    [[nodiscard]] bool has_numbers() const noexcept {
        return !numbers.empty() || !pending_keys_.empty() || !pending_weighted_.empty();
    }
    [[nodiscard]] bool has_texts() const noexcept { return !texts.empty() || !text_stream_.empty(); }

private:
    static constexpr size_t kPendingMax = 4096;
    // The keys of the text summary's items, for add_text_counts: an
    // open-addressed table of twice as many slots.
    struct KeyFilter {
        static constexpr size_t kSlots = 2 * FREQUENT_ITEMS_KEPT;
        std::array<uint64_t, kSlots> keys;
        std::array<uint8_t, kSlots> used;
        void fill(const std::vector<FrequentItem>& items) noexcept;
        [[nodiscard]] bool contains(uint64_t key) const noexcept {
            for (size_t i = static_cast<size_t>(key) & (kSlots - 1); used[i] != 0; i = (i + 1) & (kSlots - 1)) {
                if (keys[i] == key) return true;
            }
            return false;
        }
    };
    void start_text_counts();
    void finish_text_counts(uint64_t unlisted, bool many);
    void flush_numbers();
    void flush_keys();
    void flush_weighted();

    // PERF NOTE: per text only a counter step, per number a slot in a run;
    // the run, sorted once (vectorized), feeds both summaries of the
    // numbers, and the summaries take the counters once a block.
    FrequentStream text_stream_;
    std::vector<uint64_t> pending_keys_;                          // order keys of numbers of weight 1
    std::vector<std::pair<double, uint64_t>> pending_weighted_;  // numbers with their counts (seeds, merges)
    std::vector<double> sorted_;                                  // scratch: the run as numbers
    std::vector<WeightedValue> runs_;                             // scratch: the run as the summary takes it
    std::vector<WeightedValue> listed_texts_;                     // scratch: add_text_counts' listed texts
};

}  // namespace quarn

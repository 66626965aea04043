/*
 * Feeds the quantile sketch and the frequent-item summary with generated values and compares the
 * results with exact answers from sorted copies and ordered maps. Quantiles are judged by rank,
 * not by value, and the weights must add up to the number of values fed. Frequent counts are
 * judged by a one-sided bound: a kept count may not exceed the truth and may fall short by at most
 * the summary's error. The block stream and the counted-text path both end in the same kind of
 * summary, so one is held to that bound and the other is compared item by item with a plain
 * summary.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "stats/frequent_items.hpp"
#include "stats/frequent_stream.hpp"
#include "stats/quantile_sketch.hpp"
#include "stats/value_sketches.hpp"

namespace quarn {
namespace {

// The largest distance between the rank of each reported quantile and the
// rank asked for, as a fraction of n.
double worst_rank_error(const QuantileSketch& sketch, const std::vector<double>& sorted) {
    const auto weighted = sketch.weighted();
    double worst = 0.0;
    for (const double q : kQuantileLevels) {
        const uint64_t rank = quantile_rank(sorted.size(), q);
        uint64_t below = 0;
        double value = 0.0;
        for (const auto& [x, w] : weighted) {
            below += w;
            // Ranks count from zero, so the quantile is the first value whose running weight
            // exceeds the rank. With weights 2 and 3, rank 2 passes over the first value (2 > 2
            // fails) and takes the second, which covers ranks 2 to 4. This needs weighted() to be
            // in ascending order.
            if (below > rank) {
                value = x;
                break;
            }
        }
        const auto low = static_cast<double>(std::lower_bound(sorted.begin(), sorted.end(), value) - sorted.begin());
        const auto high =
            static_cast<double>(std::upper_bound(sorted.begin(), sorted.end(), value) - sorted.begin()) - 1;
        const auto target = static_cast<double>(rank);
        // A repeated value covers the ranks low to high, and a target inside that span has no
        // error. In 1, 2, 2, 2, 5 the value 2 covers ranks 1 to 3, so a target of 4 is off by 1,
        // or 0.2 of n.
        const double distance = target < low ? low - target : (target > high ? target - high : 0.0);
        worst = std::max(worst, distance / static_cast<double>(sorted.size()));
    }
    return worst;
}

TEST(QuantileSketch, RankErrorOfAMillionValuesStaysWithinTheBoundForTwentySeeds) {
    for (uint64_t seed = 1; seed <= 20; ++seed) {
        std::mt19937_64 gen(seed);
        std::normal_distribution<double> normal(0.0, 1.0);
        std::vector<double> values(1000000);
        for (double& x : values) x = std::exp(normal(gen));
        QuantileSketch sketch;
        // Varies the sketch's own random choices along with the data, and must come before the
        // first value is added. The multiplier is odd, so different seeds give different products
        // even when they wrap at 64 bits.
        sketch.rng ^= seed * 0x9e3779b97f4a7c15u;
        // Runs of 4096 as a column feeds them, each sorted first.
        for (size_t begin = 0; begin < values.size(); begin += 4096) {
            // Sorting a copy leaves the unsorted order of the whole input alone, so later runs
            // still arrive as generated. The min cuts the last run short: 244 full runs leave 576
            // values.
            std::vector<double> run(values.begin() + static_cast<std::ptrdiff_t>(begin),
                                    values.begin() + static_cast<std::ptrdiff_t>(std::min(values.size(), begin + 4096)));
            std::sort(run.begin(), run.end());
            sketch.add_sorted(run.data(), run.size());
        }
        EXPECT_EQ(sketch.count, values.size());
        std::sort(values.begin(), values.end());
        EXPECT_LE(worst_rank_error(sketch, values), QUANTILE_RANK_ERROR) << "seed " << seed;
    }
}

TEST(QuantileSketch, WeightedSeedsAndMergesKeepEveryWeight) {
    QuantileSketch a;
    std::vector<std::pair<double, uint64_t>> seeds;
    // Weights run from 1 to 13 and add up to 34980, so with the 3000 single values merged in later
    // both totals must be 37980.
    for (int v = 0; v < 5000; ++v) seeds.emplace_back(v, 1 + v % 13);
    a.add_weighted(seeds);
    QuantileSketch b;
    std::vector<double> run(3000);
    for (size_t i = 0; i < run.size(); ++i) run[i] = 10000.0 + static_cast<double>(i);
    b.add_sorted(run.data(), run.size());
    a.merge(b);
    uint64_t expected = 3000;
    for (const auto& seed : seeds) expected += seed.second;
    uint64_t total = 0;
    for (const auto& entry : a.weighted()) total += entry.second;
    EXPECT_EQ(a.count, expected);
    EXPECT_EQ(total, expected);
    QuantileSketch again;
    again.add_weighted(seeds);
    // The second use of b relies on the first merge having left it unchanged. Equality also needs
    // both sketches to start from the same random state, which is why neither is reseeded.
    again.merge(b);
    EXPECT_EQ(again.weighted(), a.weighted()) << "the same inputs in the same order give the same sketch";
}

TEST(FrequentItems, CountsStayWithinTheErrorBoundAgainstExactCounts) {
    std::mt19937_64 gen(3);
    std::map<uint64_t, uint64_t> truth;
    FrequentItems items;
    std::vector<WeightedValue> batch;
    for (int round = 0; round < 200; ++round) {
        batch.clear();
        for (int i = 0; i < 1000; ++i) {
            // A quarter of the draws fall on keys 0 to 7, about 6250 each over 200000 draws; the
            // rest spread over 100000 keys starting at 100, so the two groups cannot meet. A key
            // can repeat within one batch as separate entries of weight 1.
            const uint64_t key = gen() % 4 == 0 ? gen() % 8 : 100 + gen() % 100000;
            ++truth[key];
            batch.push_back(WeightedValue{key, {}, 1});
        }
        items.add(batch);
    }
    EXPECT_EQ(items.total, 200000u);
    EXPECT_LE(items.items.size(), FREQUENT_ITEMS_KEPT);
    EXPECT_LE(items.error, items.total / (FREQUENT_ITEMS_KEPT + 1));
    for (const FrequentItem& item : items.items) {
        // Looking up an unknown key in the map yields 0, so an item with a key that was not fed
        // fails here as soon as its count is positive.
        EXPECT_LE(item.count, truth[item.key]);
        EXPECT_GE(item.count + items.error, truth[item.key]);
    }
    for (uint64_t heavy = 0; heavy < 8; ++heavy) {
        EXPECT_TRUE(std::any_of(items.items.begin(), items.items.end(),
                                [heavy](const FrequentItem& item) { return item.key == heavy; }));
    }
}

// Texts through the per-block stream, folded at each block's end as a
// column does: heavy texts, a tail of distinct ones, and two texts that
// share a hash (the table tells them apart by their bytes).
TEST(FrequentStream, FoldedBlocksKeepTheBoundAgainstExactCounts) {
    std::mt19937_64 gen(9);
    std::map<std::string, uint64_t> truth;
    FrequentItems items;
    FrequentStream stream;
    std::vector<std::string> block;
    for (int round = 0; round < 120; ++round) {
        block.clear();
        for (int i = 0; i < 4096; ++i) {
            // Of 491520 texts, a fifth go to six heavy ones (about 16384 each) and a tenth to the
            // two twins (about 24576 each). The tail draws 64-bit numbers, so its texts hardly
            // ever repeat.
            const uint64_t pick = gen() % 10;
            block.push_back(pick < 2 ? "heavy" + std::to_string(gen() % 6)
                                     : (pick == 2 ? "twin" + std::to_string(gen() % 2) : "tail" + std::to_string(gen())));
        }
        // The block is complete before the first add, so no push_back can move a text already
        // handed to the stream, and it is cleared only after the fold.
        for (const std::string& text : block) {
            ++truth[text];
            // The twins share a hash on purpose.
            const uint64_t hash = text.rfind("twin", 0) == 0 ? 42 : std::hash<std::string>{}(text) * 0x9e3779b97f4a7c15u;
            stream.add(hash, text);
        }
        // The same stream serves the next round, so a fold must leave nothing behind to be counted
        // twice; the check of the total after the loop would show it.
        stream.fold(items);
    }
    EXPECT_EQ(items.total, 120u * 4096u);
    EXPECT_LE(items.items.size(), FREQUENT_ITEMS_KEPT);
    EXPECT_LE(items.error, items.total / (FREQUENT_ITEMS_KEPT + 1));
    std::map<std::string, uint64_t> kept;
    for (const FrequentItem& item : items.items) {
        // Keyed by text, not by hash: both twins may be kept side by side, but one text split over
        // two items fails.
        EXPECT_TRUE(kept.emplace(item.text, item.count).second) << item.text << " kept twice";
        EXPECT_LE(item.count, truth[item.text]) << item.text;
        EXPECT_GE(item.count + items.error, truth[item.text]) << item.text;
    }
    for (const auto& [text, count] : truth) {
        // A text that was dropped counts as zero, so the bound allows its loss only while its true
        // count is at most the error.
        if (count > items.error) {
            EXPECT_TRUE(kept.count(text) == 1) << text << " seen " << count << " times";
        }
    }
}

// An exact set's counted texts folded in as one summary give exactly what
// adding every text with its count as one batch gives (the texts counted
// once and not in the summary, left unlisted, fall to the cut either way),
// round after round against a summary that keeps changing: heavy texts, a
// tail of distinct ones, summary texts seen once more, two texts that share
// a hash, and rounds of at most 256 texts.
TEST(ValueSketches, CountedTextsFoldAsTheirOwnBatch) {
    std::mt19937_64 gen(12);
    ValueSketches sketches;
    FrequentItems reference;
    std::vector<std::string> round_texts;  // owns the texts of a round (the summary copies what it keeps)
    for (int round = 0; round < 60; ++round) {
        std::map<std::string, uint64_t> counts;
        const int distinct = round % 5 == 4 ? 200 : 3000;
        for (int i = 0; i < distinct; ++i) {
            const uint64_t pick = gen() % 20;
            // Out of 20 picks, three are heavy, one is a twin and one repeats a text the summary
            // already holds. While the summary is empty, as in the first round, that last pick
            // falls through to the tail, which also avoids a modulo by zero.
            std::string text = pick < 3    ? "heavy" + std::to_string(gen() % 5)
                               : pick == 3 ? "twin" + std::to_string(gen() % 2)
                               : pick == 4 && !reference.items.empty()
                                   ? reference.items[gen() % reference.items.size()].text
                                   : "tail" + std::to_string(gen());
            // A heavy draw adds 1 to 40 at once, the others add 1. Equal texts merge in the map,
            // so a round can hold fewer texts than it has draws.
            counts[text] += pick < 3 ? 1 + gen() % 40 : 1;
        }
        round_texts.clear();
        for (const auto& entry : counts) round_texts.push_back(entry.first);
        // Both paths must use the same hash, since the keys of the kept items are compared below.
        const auto hash_of = [](const std::string& t) {
            return t.rfind("twin", 0) == 0 ? uint64_t{42} : std::hash<std::string>{}(t) * 0x9e3779b97f4a7c15u;
        };
        std::vector<WeightedValue> batch;
        for (const std::string& t : round_texts) batch.push_back(WeightedValue{hash_of(t), t, counts[t]});
        // The number of texts is given first, and the callback then passes exactly that many to
        // take, each once with its full count and in the order of the batch.
        sketches.add_text_counts(round_texts.size(), [&](auto take) {
            for (const std::string& t : round_texts) take(std::string_view(t), hash_of(t), counts[t]);
        });
        reference.add(batch);
        // Comparing after each round stops at the first one where totals, error or sizes part,
        // before later rounds build on the difference. Items are matched by position, so their
        // order counts too.
        ASSERT_EQ(sketches.texts.total, reference.total) << round;
        ASSERT_EQ(sketches.texts.error, reference.error) << round;
        ASSERT_EQ(sketches.texts.items.size(), reference.items.size()) << round;
        for (size_t k = 0; k < reference.items.size(); ++k) {
            EXPECT_EQ(sketches.texts.items[k].key, reference.items[k].key) << round;
            EXPECT_EQ(sketches.texts.items[k].text, reference.items[k].text) << round;
            EXPECT_EQ(sketches.texts.items[k].count, reference.items[k].count) << round;
        }
    }
    EXPECT_LE(sketches.texts.error, sketches.texts.total / (FREQUENT_ITEMS_KEPT + 1));
}

// Past its first levels the sketch samples: ten million values, fed in
// sorted runs as a column feeds them, split in three and merged.
TEST(QuantileSketch, SampledLevelsAndMergesKeepTheBound) {
    std::mt19937_64 gen(4);
    std::vector<double> values(10000000);
    for (double& x : values) x = static_cast<double>(gen() % 1000000007u);
    QuantileSketch parts[3];
    for (size_t begin = 0; begin < values.size(); begin += 4096) {
        const size_t end = std::min(values.size(), begin + 4096);
        std::vector<double> run(values.begin() + static_cast<std::ptrdiff_t>(begin),
                                values.begin() + static_cast<std::ptrdiff_t>(end));
        std::sort(run.begin(), run.end());
        // Whole runs go to one part by where they start: the run at 3330048 gives 9990144 /
        // 10000000 = 0, the next one at 3334144 gives 1. Since begin stays below the size, the
        // index cannot reach 3.
        parts[begin * 3 / values.size()].add_sorted(run.data(), run.size());
    }
    // Checked before merging, so that the test cannot pass on a sketch too small to have sampled.
    // The weight total below then shows that sampled values stand in for the ones passed over.
    EXPECT_GT(parts[0].entry_level, 0u) << "the sampler has started";
    parts[0].merge(parts[1]);
    parts[0].merge(parts[2]);
    uint64_t total = 0;
    for (const auto& entry : parts[0].weighted()) total += entry.second;
    EXPECT_EQ(parts[0].count, values.size());
    EXPECT_EQ(total, values.size());
    std::sort(values.begin(), values.end());
    EXPECT_LE(worst_rank_error(parts[0], values), QUANTILE_RANK_ERROR);
}

TEST(FrequentItems, NumberOrderKeysSortLikeTheNumbers) {
    const std::vector<double> ordered = {-1e308, -2.5, -1e-300, 0.0, 1e-300, 3.0, 1e308};
    for (size_t i = 0; i + 1 < ordered.size(); ++i) {
        // Strict order across both signs and very small and large magnitudes, since a key that
        // reversed the negatives or tied neighbours would sort numbers wrongly.
        EXPECT_LT(number_order_key(ordered[i]), number_order_key(ordered[i + 1]));
    }
    for (const double x : ordered) EXPECT_EQ(number_of_order_key(number_order_key(x)), x);
    // The two zeros differ in their sign bit but are equal as numbers, so they must share a key or
    // their counts would be split. The way back therefore cannot restore the sign of a zero.
    EXPECT_EQ(number_order_key(-0.0), number_order_key(0.0));
}

}  // namespace
}  // namespace quarn

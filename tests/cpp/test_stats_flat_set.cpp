/*
 * Checks the hash sets for numbers and for texts, which keep a count with each value, mostly by
 * comparing them with a plain std::map or with a second set filled another way. A set can be
 * filled by insert, which builds a table, or by restore, which takes values and counts in bulk and
 * leaves the table to the first later insert. Size, footprint, lookups and iteration must agree
 * between the two forms, while add_if_held works only once a table exists. The last tests read
 * sets in batches through take and hold the result against the iterator.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "stats/flat_set.hpp"

namespace quarn {
namespace {

// Equality is numeric, so the two zeros are one key and the stored one keeps the sign it arrived
// with. The distinct-value listing prints that sign.
TEST(FlatSet, DoublesCompareNumericallyAndKeepTheFirstZero) {
    FlatSet<double> set;
    EXPECT_TRUE(set.insert(-0.0));
    EXPECT_FALSE(set.insert(0.0));
    EXPECT_TRUE(set.insert(1.5));
    EXPECT_FALSE(set.insert(1.5));
    EXPECT_EQ(set.size(), 2u);
    // Iteration follows the table, so the values are sorted before they are checked by position.
    std::vector<double> seen(set.begin(), set.end());
    std::sort(seen.begin(), seen.end());
    ASSERT_EQ(seen.size(), 2u);
    // -0.0 == 0.0 is true, so only signbit can tell which zero was kept.
    EXPECT_TRUE(std::signbit(seen[0]) && seen[0] == 0.0);
    EXPECT_EQ(seen[1], 1.5);
}

TEST(FlatSet, IntegersSurviveGrowthAndIterateOnce) {
    FlatSet<int64_t> set;
    // 10001 multiples of 1000 from -5000000 to 5000000, zero included; each must be reported as
    // new while the table grows around it.
    for (int64_t v = -5000; v <= 5000; v += 1) EXPECT_TRUE(set.insert(v * 1000));
    // Every seventh value is offered again, to show that growth left the old keys findable.
    for (int64_t v = -5000; v <= 5000; v += 7) EXPECT_FALSE(set.insert(v * 1000));
    EXPECT_EQ(set.size(), 10001u);
    // The table is at most half full. The byte budgets elsewhere rest on this: 1000 integers need
    // 2048 slots.
    EXPECT_LE(set.size() * 2, set.capacity());
    std::vector<int64_t> seen(set.begin(), set.end());
    std::sort(seen.begin(), seen.end());
    ASSERT_EQ(seen.size(), 10001u);
    // Position i must hold (i - 5000) * 1000, so index 0 is -5000000. A key lost or visited twice
    // would shift all that follow.
    for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], (static_cast<int64_t>(i) - 5000) * 1000);
}

// Counts past a 16-bit counter (one by one and by large weights), kept
// through the table's growth, against a map; the zero key counts apart.
TEST(FlatSet, CountsPastSixteenBitsSurviveGrowth) {
    FlatSet<int64_t> set;
    std::map<int64_t, uint64_t> truth;
    // Applies each step to the set and to the map, so the expected counts need no separate
    // formula.
    auto add = [&](int64_t v, uint64_t weight) {
        set.insert(v, weight);
        truth[v] += weight;
    };
    // Passes 65535 in steps of one, whereas the next lines pass it with single large weights.
    for (int i = 0; i < 70000; ++i) add(7, 1);
    add(5, uint64_t{1} << 40);
    add(5, 65535);
    // The zero key must reach 70003, again crossing 16 bits.
    add(0, 3);
    add(0, 70000);
    // 4900 new keys force growth after the large counts exist, so those counts have to move with
    // their keys.
    for (int64_t v = 100; v < 5000; ++v) add(v, 1 + static_cast<uint64_t>(v % 3));
    // A key added late, with weight 2, now crosses the limit too and ends at 65538.
    for (int i = 0; i < 65536; ++i) add(4999, 1);
    std::map<int64_t, uint64_t> seen;
    for (auto it = set.begin(); it != set.end(); ++it) seen[*it] = it.count();
    EXPECT_EQ(seen, truth);
}

TEST(FlatSet, HandedInHashEqualsTheOwnHash) {
    FlatSet<uint64_t> set;
    const uint64_t big = 18446744073709551615ULL;
    // A caller may compute the hash once and hand it in. The plain insert that follows must find
    // the same key, which it can only rely on if both use the same hash.
    EXPECT_TRUE(set.insert_hashed(big, FlatSet<uint64_t>::hash_of(big)));
    EXPECT_FALSE(set.insert(big));
    // Keys that compare equal must hash equally, so -0.0 has to be hashed as 0.0; otherwise both
    // zeros could be stored.
    EXPECT_EQ(FlatSet<double>::hash_of(-0.0), hash_number(0.0));
    EXPECT_EQ(FlatSet<double>::hash_of(2.5), hash_number(2.5));
}

TEST(FlatTextSet, StoresBytesAndCopiesDeeply) {
    FlatTextSet set;
    EXPECT_TRUE(set.insert(""));
    // A default string_view has a null data pointer and length 0; it must count as the empty text
    // already held.
    EXPECT_FALSE(set.insert(std::string_view()));
    const std::string long_text(100000, 'x');  // larger than one arena block
    EXPECT_TRUE(set.insert(long_text));
    for (int i = 0; i < 3000; ++i) EXPECT_TRUE(set.insert("v" + std::to_string(i)));
    EXPECT_FALSE(set.insert("v17"));
    EXPECT_TRUE(set.contains("v2999"));
    EXPECT_FALSE(set.contains("v3000"));
    FlatTextSet copy = set;
    // Replaces the source with an empty set, so a copy that still pointed into the old text
    // storage would fail the lookups below.
    set = FlatTextSet();
    // 3000 numbered texts, the empty one and the long one.
    EXPECT_EQ(copy.size(), 3002u);
    EXPECT_TRUE(copy.contains(long_text));
    EXPECT_TRUE(copy.contains(""));
    size_t n = 0;
    for (const std::string_view s : copy) n += s == "v5" ? 1 : 0;
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(FlatTextSet::hash_of("abc"), hash_bytes("abc", 3));
}

// A restored set holds what inserting its values one by one gives: the
// same values and counts, the same footprint (the budgets read it), before
// and after the first insert builds its table; until then it lists the
// values in the order given.
TEST(FlatSet, RestoredSetMatchesOneByOneInserts) {
    // Sizes run from a single value to thousands, so both tiny and grown tables are compared.
    for (const size_t n : {size_t{1}, size_t{8}, size_t{9}, size_t{3000}}) {
        SCOPED_TRACE(n);
        std::vector<int64_t> values;
        std::vector<uint64_t> counts;
        FlatSet<int64_t> inserted;
        for (size_t i = 0; i < n; ++i) {
            values.push_back(static_cast<int64_t>(i) * 7 - 20);  // the zero key among them
            // Every fifth count is above 65535, starting with 70000 at i = 0; the others are 1 to
            // 3. Restoring must handle both sizes of count.
            counts.push_back(i % 5 == 0 ? 70000 + i : 1 + i % 3);
            inserted.insert(values.back(), counts.back());
        }
        FlatSet<int64_t> restored;
        restored.restore(values.data(), counts.data(), n);
        EXPECT_EQ(restored.size(), inserted.size());
        // Checked before any insert, so a restored set has to report the size of a table it has
        // not built yet.
        EXPECT_EQ(restored.footprint(), inserted.footprint());
        std::vector<std::pair<int64_t, uint64_t>> listed;
        for (auto it = restored.begin(); it != restored.end(); ++it) listed.emplace_back(*it, it.count());
        std::vector<std::pair<int64_t, uint64_t>> given;
        for (size_t i = 0; i < n; ++i) given.emplace_back(values[i], counts[i]);
        // The zero key comes first, the others in the order given.
        std::stable_partition(given.begin(), given.end(), [](const auto& p) { return p.first == 0; });
        EXPECT_EQ(listed, given);
        for (FlatSet<int64_t>* set : {&restored, &inserted}) {
            // The first insert into the restored set builds its table. The value is already there,
            // so this must return false and add 2 to its count.
            EXPECT_FALSE(set->insert(values[n / 2], 2));
            // Below the smallest value, -20, so it is new to both sets.
            EXPECT_TRUE(set->insert(-999999));
        }
        EXPECT_EQ(restored.footprint(), inserted.footprint());
        // The two tables may order their slots differently, so the contents are compared through
        // maps.
        std::map<int64_t, uint64_t> a, b;
        for (auto it = restored.begin(); it != restored.end(); ++it) a[*it] = it.count();
        for (auto it = inserted.begin(); it != inserted.end(); ++it) b[*it] = it.count();
        EXPECT_EQ(a, b);
    }
}

TEST(FlatTextSet, AddIfHeldCountsOnlyTextsTheTableHolds) {
    // The oracle is insert: a text counted by add_if_held has the count
    // inserting it again would give; a text it refuses is left alone.
    FlatTextSet empty;
    // With nothing stored the call must refuse and also not insert, as the size shows.
    EXPECT_FALSE(empty.add_if_held("a", FlatTextSet::hash_of("a")));
    EXPECT_EQ(empty.size(), 0u);

    const std::vector<std::string> texts{"", "a", "ab", "abcdefghijklmnopq", "zip-00123"};
    const std::vector<std::string_view> views(texts.begin(), texts.end());
    const std::vector<uint64_t> counts{2, 1, 3, 1, 7};
    FlatTextSet listed;
    listed.restore(views, counts.data());
    // A restored set has no table until its first insert: nothing is counted.
    EXPECT_FALSE(listed.add_if_held("ab", FlatTextSet::hash_of("ab")));
    // The refused call left the count at 3, and count_of finds the text although there is no
    // table.
    EXPECT_EQ(listed.count_of("ab"), 3u);

    FlatTextSet table;
    for (size_t i = 0; i < texts.size(); ++i) table.insert(texts[i], counts[i]);
    for (size_t i = 0; i < texts.size(); ++i) {
        // Each accepted call adds exactly one: "zip-00123" goes from 7 to 8.
        EXPECT_TRUE(table.add_if_held(texts[i], FlatTextSet::hash_of(texts[i]))) << i;
        EXPECT_EQ(table.count_of(texts[i]), counts[i] + 1) << i;
    }
    // Near misses: some differ from a held text only in the last byte, and "abc" lies between "ab"
    // and a longer text that starts with it.
    for (const std::string_view absent : {"b", "abc", "zip-00124", "abcdefghijklmnopr"}) {
        EXPECT_FALSE(table.add_if_held(absent, FlatTextSet::hash_of(absent))) << absent;
        EXPECT_EQ(table.count_of(absent), 0u) << absent;
    }
    EXPECT_EQ(table.size(), texts.size());
}

TEST(FlatTextSet, RestoredSetMatchesOneByOneInserts) {
    for (const size_t n : {size_t{1}, size_t{8}, size_t{9}, size_t{3000}}) {
        SCOPED_TRACE(n);
        std::vector<std::string> texts;
        for (size_t i = 0; i < n; ++i) texts.push_back(i == 0 ? std::string() : "t" + std::to_string(i));
        // The text sets in these tests are all restored from bytewise sorted views.
        std::sort(texts.begin(), texts.end());
        // The views point into texts, which therefore must not be changed or resized while they
        // are in use.
        const std::vector<std::string_view> views(texts.begin(), texts.end());
        std::vector<uint64_t> counts;
        FlatTextSet inserted;
        for (size_t i = 0; i < n; ++i) {
            counts.push_back(1 + i % 4);
            inserted.insert(texts[i], counts[i]);
        }
        FlatTextSet restored;
        restored.restore(views, counts.data());
        EXPECT_EQ(restored.size(), inserted.size());
        EXPECT_EQ(restored.footprint(), inserted.footprint());
        size_t i = 0;
        for (auto it = restored.begin(); it != restored.end(); ++it, ++i) {
            EXPECT_EQ(*it, texts[i]);
            EXPECT_EQ(it.count(), counts[i]);
            // The iterator gives the real hash even for a restored set, unlike take, which hands
            // out 0 for such texts.
            EXPECT_EQ(it.hash(), FlatTextSet::hash_of(texts[i]));
        }
        EXPECT_EQ(i, n);
        // Lookups and copies of the listed form, then of the table.
        FlatTextSet copy = restored;
        for (const FlatTextSet* set : {&restored, &copy}) {
            EXPECT_EQ(set->count_of(texts[n - 1]), counts[n - 1]);
            EXPECT_EQ(set->count_of("absent"), 0u);
            EXPECT_TRUE(set->contains(texts[0]));
        }
        for (FlatTextSet* set : {&restored, &inserted}) {
            EXPECT_FALSE(set->insert(texts[n / 2], 5));
            EXPECT_TRUE(set->insert("new"));
        }
        EXPECT_EQ(restored.footprint(), inserted.footprint());
        // For n = 9 the middle index is 4, whose count is 1, so the result is 6.
        EXPECT_EQ(restored.count_of(texts[n / 2]), counts[n / 2] + 5);
        EXPECT_EQ(restored.count_of("new"), 1u);
        std::map<std::string, uint64_t> a, b;
        for (auto it = restored.begin(); it != restored.end(); ++it) a[std::string(*it)] = it.count();
        for (auto it = inserted.begin(); it != inserted.end(); ++it) b[std::string(*it)] = it.count();
        EXPECT_EQ(a, b);
    }
}

// take hands out, batch after batch, exactly what the iterator walks, in its
// order and with its counts (and, for texts, the hash each slot keeps: 0 for
// a restored text): for sets with a table, restored sets without one, empty
// sets, and batches of one value up to more than the set holds.
TEST(FlatSet, TakeGivesTheIteratorsValuesInBatches) {
    // The zero key comes first and v * 31 - 9000 never hits zero, so it occurs once among the 700
    // values.
    std::vector<int64_t> values{0};
    std::vector<uint64_t> counts{4};
    for (int64_t v = 1; v < 700; ++v) {
        values.push_back(v * 31 - 9000);
        counts.push_back(v % 9 == 0 ? 70000 + static_cast<uint64_t>(v) : 1 + static_cast<uint64_t>(v % 3));
    }
    FlatSet<int64_t> table;
    for (size_t i = 0; i < values.size(); ++i) table.insert(values[i], counts[i]);
    FlatSet<int64_t> restored;
    restored.restore(values.data(), counts.data(), values.size());
    // Skips index 0, so this set has 39 values and no zero key, and take must not hand out a zero.
    FlatSet<int64_t> no_zero;
    for (size_t i = 1; i < 40; ++i) no_zero.insert(values[i], counts[i]);
    FlatSet<int64_t> empty;
    for (const FlatSet<int64_t>* set : std::vector<const FlatSet<int64_t>*>{&table, &restored, &no_zero, &empty}) {
        std::vector<std::pair<int64_t, uint64_t>> walked;
        for (auto it = set->begin(); it != set->end(); ++it) walked.emplace_back(*it, it.count());
        for (const size_t room : {size_t{1}, size_t{7}, size_t{32}, size_t{5000}}) {
            SCOPED_TRACE(room);
            std::vector<std::pair<int64_t, uint64_t>> taken;
            std::vector<int64_t> batch(room);
            std::vector<uint64_t> batch_counts(room);
            // The cursor starts at 0 for each walk and is advanced by take; it belongs to the
            // caller, so the set itself can be const. A return of 0 ends the walk, at once for the
            // empty set.
            size_t at = 0;
            while (const size_t n = set->take(&at, batch.data(), batch_counts.data(), room)) {
                ASSERT_LE(n, room);
                for (size_t k = 0; k < n; ++k) taken.emplace_back(batch[k], batch_counts[k]);
            }
            // Compared as sequences, so order counts as well as content, and a value skipped or
            // repeated between two batches shows up.
            EXPECT_EQ(taken, walked);
        }
    }
}

TEST(FlatTextSet, TakeGivesTheIteratorsTextsInBatches) {
    std::vector<std::string> texts{""};
    for (int i = 1; i < 500; ++i) texts.push_back("text-" + std::to_string(i * 7919));
    std::sort(texts.begin(), texts.end());
    const std::vector<std::string_view> views(texts.begin(), texts.end());
    std::vector<uint64_t> counts;
    FlatTextSet table;
    for (size_t i = 0; i < texts.size(); ++i) {
        counts.push_back(1 + i % 5);
        table.insert(texts[i], counts[i]);
    }
    FlatTextSet restored;
    restored.restore(views, counts.data());
    FlatTextSet empty;
    for (const FlatTextSet* set : std::vector<const FlatTextSet*>{&table, &restored, &empty}) {
        // Only the set filled by insert has hashes in its slots. For the empty set the choice has
        // no effect, since no text is handed out.
        const bool keeps_hashes = set == &table;
        std::vector<std::pair<std::string, uint64_t>> walked;
        for (auto it = set->begin(); it != set->end(); ++it) walked.emplace_back(std::string(*it), it.count());
        for (const size_t room : {size_t{1}, size_t{7}, size_t{32}, size_t{5000}}) {
            SCOPED_TRACE(room);
            std::vector<std::pair<std::string, uint64_t>> taken;
            std::vector<std::string_view> batch(room);
            std::vector<uint64_t> hashes(room), batch_counts(room);
            size_t at = 0;
            while (const size_t n = set->take(&at, batch.data(), hashes.data(), batch_counts.data(), room)) {
                ASSERT_LE(n, room);
                for (size_t k = 0; k < n; ++k) {
                    // The batch holds views and is overwritten by the next call, so each text is
                    // copied into a string here.
                    taken.emplace_back(std::string(batch[k]), batch_counts[k]);
                    // A 0 from a restored set stands for "no hash kept", so a caller must compute
                    // the hash itself before using it.
                    EXPECT_EQ(hashes[k], keeps_hashes ? FlatTextSet::hash_of(batch[k]) : 0u);
                }
            }
            EXPECT_EQ(taken, walked);
        }
    }
}

}  // namespace
}  // namespace quarn

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "stats/flat_set.hpp"

namespace quarn {
namespace {

TEST(FlatSet, DoublesCompareNumericallyAndKeepTheFirstZero) {
    FlatSet<double> set;
    EXPECT_TRUE(set.insert(-0.0));
    EXPECT_FALSE(set.insert(0.0));
    EXPECT_TRUE(set.insert(1.5));
    EXPECT_FALSE(set.insert(1.5));
    EXPECT_EQ(set.size(), 2u);
    std::vector<double> seen(set.begin(), set.end());
    std::sort(seen.begin(), seen.end());
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(std::signbit(seen[0]) && seen[0] == 0.0);
    EXPECT_EQ(seen[1], 1.5);
}

TEST(FlatSet, IntegersSurviveGrowthAndIterateOnce) {
    FlatSet<int64_t> set;
    for (int64_t v = -5000; v <= 5000; v += 1) EXPECT_TRUE(set.insert(v * 1000));
    for (int64_t v = -5000; v <= 5000; v += 7) EXPECT_FALSE(set.insert(v * 1000));
    EXPECT_EQ(set.size(), 10001u);
    EXPECT_LE(set.size() * 2, set.capacity());
    std::vector<int64_t> seen(set.begin(), set.end());
    std::sort(seen.begin(), seen.end());
    ASSERT_EQ(seen.size(), 10001u);
    for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], (static_cast<int64_t>(i) - 5000) * 1000);
}

// Counts past a 16-bit counter (one by one and by large weights), kept
// through the table's growth, against a map; the zero key counts apart.
TEST(FlatSet, CountsPastSixteenBitsSurviveGrowth) {
    FlatSet<int64_t> set;
    std::map<int64_t, uint64_t> truth;
    auto add = [&](int64_t v, uint64_t weight) {
        set.insert(v, weight);
        truth[v] += weight;
    };
    for (int i = 0; i < 70000; ++i) add(7, 1);
    add(5, uint64_t{1} << 40);
    add(5, 65535);
    add(0, 3);
    add(0, 70000);
    for (int64_t v = 100; v < 5000; ++v) add(v, 1 + static_cast<uint64_t>(v % 3));
    for (int i = 0; i < 65536; ++i) add(4999, 1);
    std::map<int64_t, uint64_t> seen;
    for (auto it = set.begin(); it != set.end(); ++it) seen[*it] = it.count();
    EXPECT_EQ(seen, truth);
}

TEST(FlatSet, HandedInHashEqualsTheOwnHash) {
    FlatSet<uint64_t> set;
    const uint64_t big = 18446744073709551615ULL;
    EXPECT_TRUE(set.insert_hashed(big, FlatSet<uint64_t>::hash_of(big)));
    EXPECT_FALSE(set.insert(big));
    EXPECT_EQ(FlatSet<double>::hash_of(-0.0), hash_number(0.0));
    EXPECT_EQ(FlatSet<double>::hash_of(2.5), hash_number(2.5));
}

TEST(FlatTextSet, StoresBytesAndCopiesDeeply) {
    FlatTextSet set;
    EXPECT_TRUE(set.insert(""));
    EXPECT_FALSE(set.insert(std::string_view()));
    const std::string long_text(100000, 'x');  // larger than one arena block
    EXPECT_TRUE(set.insert(long_text));
    for (int i = 0; i < 3000; ++i) EXPECT_TRUE(set.insert("v" + std::to_string(i)));
    EXPECT_FALSE(set.insert("v17"));
    EXPECT_TRUE(set.contains("v2999"));
    EXPECT_FALSE(set.contains("v3000"));
    FlatTextSet copy = set;
    set = FlatTextSet();
    EXPECT_EQ(copy.size(), 3002u);
    EXPECT_TRUE(copy.contains(long_text));
    EXPECT_TRUE(copy.contains(""));
    size_t n = 0;
    for (const std::string_view s : copy) n += s == "v5" ? 1 : 0;
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(FlatTextSet::hash_of("abc"), hash_bytes("abc", 3));
}

}  // namespace
}  // namespace quarn

// CardinalitySketch: hashing, register update, estimate and merge laws.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "stats/cardinality_sketch.hpp"

namespace quarn {
namespace {

// Each sketch holds 16384 register bytes, so the tests keep them on the heap.
std::unique_ptr<CardinalitySketch> fresh() { return std::make_unique<CardinalitySketch>(); }

TEST(ValueHash, ReferenceValues) {
    EXPECT_EQ(fmix64(0), 0u);
    EXPECT_EQ(fnv1a64("", 0), 0xcbf29ce484222325ULL);
    // FNV-1a of "a": (basis ^ 0x61) * prime mod 2^64.
    EXPECT_EQ(fnv1a64("a", 1), (0xcbf29ce484222325ULL ^ 0x61ULL) * 0x100000001b3ULL);
    EXPECT_EQ(hash_bytes("a", 1), fmix64(fnv1a64("a", 1)));
    // The bits of 0.0 are all zero and fmix64 maps 0 to 0. Negative zero has its sign bit set, so
    // it hashes to 0 only because both zeros share one key.
    EXPECT_EQ(hash_number(0.0), 0u);
    EXPECT_EQ(hash_number(-0.0), 0u);
    EXPECT_EQ(number_key(1.0), 0x3ff0000000000000ULL);
    // Bytes above 0x7f are taken as unsigned.
    const char high[1] = {static_cast<char>(0xff)};
    EXPECT_EQ(fnv1a64(high, 1), (0xcbf29ce484222325ULL ^ 0xffULL) * 0x100000001b3ULL);
}

TEST(ValueHash, TextsHashedSideBySideGiveTheHashOfEach) {
    // Batches of every size up to 9, lengths from 0 to 150 in every order,
    // the texts picked through a row list as the column statistics pick them.
    std::mt19937_64 rng(11);
    std::vector<std::string> store;
    for (int i = 0; i < 200; ++i) {
        std::string s(rng() % 151, ' ');
        // Any byte can occur, including zero and those above 0x7f, so the hash must go by the
        // length and not stop at a terminator.
        for (char& c : s) c = static_cast<char>(rng() % 256);
        store.push_back(s);
    }
    // The views point into the strings of store, which must not change from here on.
    std::vector<std::string_view> texts(store.begin(), store.end());
    for (size_t count = 0; count <= 9; ++count) {
        for (int trial = 0; trial < 50; ++trial) {
            std::vector<uint32_t> rows(count);
            // Rows are drawn with repetition and in no order, so one batch can name the same text
            // twice and mix short texts with long ones.
            for (uint32_t& r : rows) r = static_cast<uint32_t>(rng() % texts.size());
            std::vector<uint64_t> out(count);
            hash_texts(texts.data(), rows.data(), count, out.data());
            for (size_t i = 0; i < count; ++i) {
                EXPECT_EQ(out[i], hash_bytes(texts[rows[i]].data(), texts[rows[i]].size())) << count << "/" << i;
            }
        }
    }
}

TEST(CardinalitySketch, IsOneFlatRegisterArrayPerColumn) {
    std::vector<CardinalitySketch> sketches(3);
    const auto* base = reinterpret_cast<const uint8_t*>(sketches.data());
    // The third sketch's registers start exactly two times 16384 bytes in, so a sketch is one byte
    // per register with no header or padding.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&sketches[2].registers[0]) - base, 2 * 16384);
    for (const CardinalitySketch& s : sketches) {
        for (const uint8_t r : s.registers) ASSERT_EQ(r, 0);
    }
}

TEST(CardinalitySketch, ZeroOfEitherSignSetsRegisterZeroToTheMaximumRank) {
    auto s = fresh();
    s->add_number(-0.0);
    // Zero hashes to 0: the top 14 bits choose register 0, and the other 50 bits contain no one,
    // which gives the highest rank, 50 + 1 = 51.
    EXPECT_EQ(s->registers[0], 51);
    EXPECT_EQ(s->estimate(), 1);
}

TEST(CardinalitySketch, RegisterUpdateUsesTopBitsAndLeadingZeros) {
    auto s = fresh();
    // The top 14 bits are all ones, so the index is 16383. Bit 49 is the first one after them, so
    // the rank is 1.
    s->add_hash(0xFFFC000000000000ULL | (uint64_t{1} << 49));  // index 16383, first bit after it set
    EXPECT_EQ(s->registers[16383], 1);
    s->add_hash((uint64_t{5} << 50) | (uint64_t{1} << 40));   // index 5, 9 zeros then a one
    EXPECT_EQ(s->registers[5], 10);
    // Bit 45 comes after four zeros, which is rank 5, and a register keeps the highest rank it has
    // seen, here 10.
    s->add_hash((uint64_t{5} << 50) | (uint64_t{1} << 45));   // lower rank does not lower the register
    EXPECT_EQ(s->registers[5], 10);
}

// One row of the table below; numbers and texts go into the same sketch, and what names the case
// when it fails.
struct EstimateCase {
    const char* what;
    std::vector<double> numbers;
    std::vector<std::string> texts;
    int64_t expected;
};

TEST(CardinalitySketch, SmallEstimates) {
    const std::vector<EstimateCase> cases = {
        {"empty", {}, {}, 0},
        {"one value", {42.0}, {}, 1},
        {"same value twice", {42.0, 42.0}, {}, 1},
        {"integer 5 and float 5.0", {5.0, static_cast<double>(int64_t{5})}, {}, 1},
        {"zero and negative zero", {0.0, -0.0}, {}, 1},
        {"two values", {1.0, 2.0}, {}, 2},
        {"empty text", {}, {""}, 1},
        {"texts", {}, {"a", "b", "a", "c"}, 3},
    };
    for (const EstimateCase& c : cases) {
        auto s = fresh();
        for (const double x : c.numbers) s->add_number(x);
        for (const std::string& t : c.texts) s->add_bytes(t.data(), t.size());
        EXPECT_EQ(s->estimate(), c.expected) << c.what;
    }
}

TEST(CardinalitySketch, EstimatesOfConsecutiveIntegers) {
    // The hash has no random seed, so the estimates are repeatable and can be compared exactly.
    // They are off by about 0.4, 0.4 and 1 percent; a change to the hash or to the estimate
    // formula would move them.
    const std::vector<std::pair<int64_t, int64_t>> cases = {{10000, 9965}, {100000, 99613}, {1000000, 1009947}};
    for (const auto& [count, expected] : cases) {
        auto s = fresh();
        for (int64_t i = 0; i < count; ++i) s->add_number(static_cast<double>(i));
        EXPECT_EQ(s->estimate(), expected) << count << " values";
    }
}

TEST(CardinalitySketch, SaturatedSketchGivesAFiniteLargeEstimate) {
    auto s = fresh();
    // With every register at 51 the raw estimate is about 2.7e19, more than int64_t can hold, so
    // the result is capped at INT64_MAX.
    s->registers.fill(51);
    EXPECT_EQ(s->estimate(), INT64_MAX);
    // The large-range correction takes the logarithm of 1 - raw / 2^32, which has no real value
    // once raw passes 2^32, so the estimate must stay finite without it.
    s->registers.fill(20);  // raw estimate ~1.2e10, beyond the large-range correction
    EXPECT_GT(s->estimate(), int64_t{4294967296});
}

TEST(CardinalitySketch, LargeRangeCorrectionRaisesTheEstimate) {
    auto s = fresh();
    s->registers.fill(14);  // raw estimate 0.7213.. * 16384 * 2^14 ~ 1.9e8, above 2^32 / 30
    const double raw = 193609743.86875492 / (16384.0 / 16384.0);
    EXPECT_GT(static_cast<double>(s->estimate()), raw);
    // Here raw / 2^32 is about 0.045, and the correction -2^32 * ln(1 - raw / 2^32) raises the
    // estimate by about 2.3 percent, within the 3 allowed.
    EXPECT_LT(static_cast<double>(s->estimate()), raw * 1.03);
}

TEST(CardinalitySketch, MergeLaws) {
    std::mt19937_64 rng(7);
    auto a = fresh();
    auto b = fresh();
    auto c = fresh();
    auto whole = fresh();
    for (int i = 0; i < 30000; ++i) {
        // 30000 draws from 50000 possible values, dealt out in turn, so the same value can land in
        // several parts and the merge must not count it twice.
        const double x = static_cast<double>(rng() % 50000);
        CardinalitySketch* part = i % 3 == 0 ? a.get() : (i % 3 == 1 ? b.get() : c.get());
        part->add_number(x);
        whole->add_number(x);
    }
    // Split then merged equals one pass, whatever the grouping or order.
    auto left = std::make_unique<CardinalitySketch>(*a);
    left->merge(*b);
    left->merge(*c);
    // Comparing all registers is stricter than comparing estimates, which could agree by chance.
    EXPECT_EQ(left->registers, whole->registers);
    // Now c is merged with b and a already joined, which changes both order and grouping. Working
    // on copies keeps a, b and c as they were filled.
    auto right = std::make_unique<CardinalitySketch>(*c);
    auto bc = std::make_unique<CardinalitySketch>(*b);
    bc->merge(*a);
    right->merge(*bc);
    EXPECT_EQ(right->registers, whole->registers);
    // Idempotent, and an empty sketch is neutral.
    auto self = std::make_unique<CardinalitySketch>(*whole);
    self->merge(*whole);
    EXPECT_EQ(self->registers, whole->registers);
    self->merge(*fresh());
    EXPECT_EQ(self->registers, whole->registers);
    auto empty = fresh();
    empty->merge(*whole);
    EXPECT_EQ(empty->registers, whole->registers);
}

}  // namespace
}  // namespace quarn

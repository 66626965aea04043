// Exact distinct tracking: the small text list, the caps, purity and the listing.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "stats/column_accumulator.hpp"

namespace quarn {
namespace {

using Texts = std::vector<std::string>;

// Only the type is set, so every other field keeps its default. A test that needs a byte budget
// assigns exact_set_budget itself before adding the first value.
ColumnAccumulator make(int32_t type) {
    ColumnAccumulator acc;
    acc.type = type;
    return acc;
}

// Pointer and length are passed together, so texts may hold NUL bytes or be empty.
void add_text(ColumnAccumulator& a, const std::string& s) { a.add_string(s.data(), s.size()); }

// Takes the accumulator by value: finalize runs on a copy, and the caller's object can still be
// inspected, fed more values or listed again. Several tests below depend on this, for example by
// listing once and then adding a double.
DistinctListing listed(ColumnAccumulator a, bool include_big_uints = true) {
    a.finalize();
    return a.list_distinct(include_big_uints);
}

// Covers the move from the small list to the hash set. Rounds two and three offer only repeats, so
// the list must recognise what it holds even when it is full at 64.
TEST(DistinctValues, SixtyFourTextsStayInTheSmallList) {
    ColumnAccumulator a = make(kTypeStr);
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 64; ++i) add_text(a, "v" + std::to_string(i));
    }
    EXPECT_EQ(a.small_strings.size(), 64u);
    EXPECT_TRUE(a.string_set.empty()) << "repeats of the 64 kept texts build no hash set";
    // The 65th distinct text is the trigger: the list is emptied and its 64 texts join the new one
    // in the hash set, giving 65.
    add_text(a, "v64");
    EXPECT_TRUE(a.small_strings.empty());
    EXPECT_EQ(a.string_set.size(), 65u);
    // v3 was first stored in the small list. Had the move lost it, this insert would raise the
    // size to 66.
    add_text(a, "v3");
    EXPECT_EQ(a.string_set.size(), 65u);
    EXPECT_EQ(listed(a).exact_count, 65);
}

TEST(DistinctValues, TextsDifferingOnlyInLengthOrBytesAreDistinct) {
    ColumnAccumulator a = make(kTypeStr);
    // The explicit length keeps all three bytes; building from the literal alone would stop at the
    // NUL and give "a".
    const std::string with_nul("a\0b", 3);
    // Five texts are offered and four are distinct, since with_nul comes twice. A comparison that
    // stopped at a NUL would merge "a" with both three-byte texts.
    for (const std::string& s : {std::string("a"), std::string("ab"), with_nul, std::string("a\0c", 3), with_nul}) {
        add_text(a, s);
    }
    EXPECT_EQ(a.small_strings.size(), 4u);
}

// The order matters: cap_case_name uses the enumerator's value as an index into its kinds array.
enum class SetKind { kInts, kBigUints, kDoubles, kTexts };

struct CapCase {
    SetKind kind;
    size_t distinct;
    bool overflowed;
};

// Each parameter feeds one kind of set either exactly the cap or one value more, so the pair of
// cases pins the limit as inclusive.
class DistinctCap : public ::testing::TestWithParam<CapCase> {};

TEST_P(DistinctCap, SetHoldsTheCapAndDropsItselfOneBeyond) {
    const CapCase& c = GetParam();
    // Both integer kinds use an integer column; they differ only in which add method receives the
    // values.
    const int32_t type = c.kind == SetKind::kTexts ? kTypeStr : (c.kind == SetKind::kDoubles ? kTypeFloat : kTypeInt);
    ColumnAccumulator a = make(type);
    for (size_t i = 0; i < c.distinct; ++i) {
        switch (c.kind) {
            // Gives -7, 993, 1993 and so on: distinct values with a negative one among them.
            case SetKind::kInts: a.add_int(static_cast<int64_t>(i) * 1000 - 7); break;
            case SetKind::kBigUints:  // half above INT64_MAX: the two sets share the cap
                // Even i goes in as a huge unsigned value, odd i as a small signed one. With
                // 100001 values that is 50001 and 50000, so neither set passes the cap alone and
                // only a shared count can overflow.
                if (i % 2 == 0) {
                    a.add_uint(UINT64_MAX - i);
                } else {
                    a.add_int(static_cast<int64_t>(i));
                }
                break;
            // The added quarter is exact in a double at this size, so the values stay distinct and
            // are never whole numbers.
            case SetKind::kDoubles: a.add_double(static_cast<double>(i) + 0.25); break;
            case SetKind::kTexts: add_text(a, "t" + std::to_string(i)); break;
        }
    }
    // Repeating a value never changes anything.
    if (c.kind == SetKind::kTexts) add_text(a, "t0");
    // Big unsigned values have no flag of their own here; they report through ints_overflowed.
    const bool flag = c.kind == SetKind::kTexts     ? a.strings_overflowed
                      : c.kind == SetKind::kDoubles ? a.doubles_overflowed
                                                    : a.ints_overflowed;
    EXPECT_EQ(flag, c.overflowed);
    const DistinctListing listing = listed(a);
    EXPECT_EQ(listing.available, !c.overflowed);
    if (c.overflowed) {
        // -1 means the count is unknown. A column with no values reports 0 instead, so callers can
        // tell the two apart.
        EXPECT_EQ(listing.exact_count, -1);
        EXPECT_TRUE(listing.values.empty());
        EXPECT_TRUE(a.int_set.empty() && a.big_uint_set.empty() && a.double_set.empty() && a.string_set.empty());
        EXPECT_EQ(a.int_set.capacity() + a.double_set.capacity() + a.string_set.capacity(), 0u)
            << "an overflowed set releases its memory";
        // Once overflowed, new values are not tracked again.
        if (c.kind == SetKind::kInts) {
            // -1 is not of the form i * 1000 - 7, so it is a new value, and the set staying empty
            // shows that the overflow is permanent rather than a fresh start.
            a.add_int(-1);
            EXPECT_TRUE(a.int_set.empty());
        }
    } else {
        EXPECT_EQ(listing.exact_count, static_cast<int64_t>(c.distinct));
        EXPECT_EQ(listing.values.size(), c.distinct);
    }
}

// Joins kind and count into names such as Ints100000. Test names must be unique within the suite
// and may not contain spaces or punctuation.
std::string cap_case_name(const ::testing::TestParamInfo<CapCase>& info) {
    static const char* const kinds[] = {"Ints", "BigUints", "Doubles", "Texts"};
    return std::string(kinds[static_cast<int>(info.param.kind)]) + std::to_string(info.param.distinct);
}

INSTANTIATE_TEST_SUITE_P(Boundary, DistinctCap,
                         ::testing::Values(CapCase{SetKind::kInts, 100000, false},
                                           CapCase{SetKind::kInts, 100001, true},
                                           CapCase{SetKind::kBigUints, 100000, false},
                                           CapCase{SetKind::kBigUints, 100001, true},
                                           CapCase{SetKind::kDoubles, 100000, false},
                                           CapCase{SetKind::kDoubles, 100001, true},
                                           CapCase{SetKind::kTexts, 100000, false},
                                           CapCase{SetKind::kTexts, 100001, true}),
                         cap_case_name);

// One column's input and its expected listing. The inputs are added as ints, then doubles, then
// texts, and what labels a failure.
struct ListingCase {
    const char* what;
    int32_t type;
    std::vector<int64_t> ints;
    std::vector<double> doubles;
    Texts texts;
    Texts expected;
};

TEST(DistinctValues, ListingIsSortedBytewise) {
    // Order is that of the printed bytes, not of the numbers: "10", "100", "9", and "-1" before
    // "-2". Bytes compare as unsigned, so 0xc3 follows 'z'; as signed chars it would come first.
    // Of two equal zeros the one added first decides the printed sign. The last case shows that
    // the column type picks the format: 2.0 prints as "2" in an integer column, while a float
    // column prints six decimals.
    const std::vector<ListingCase> cases = {
        {"ints", kTypeInt, {10, 9, 100, 9}, {}, {}, {"10", "100", "9"}},
        {"negative ints", kTypeInt, {-2, -1, 0, 1}, {}, {}, {"-1", "-2", "0", "1"}},
        {"floats", kTypeFloat, {}, {2.25, 1.5, 2.25}, {}, {"1.500000", "2.250000"}},
        {"zero first", kTypeFloat, {}, {0.0, -0.0}, {}, {"0.000000"}},
        {"negative zero first", kTypeFloat, {}, {-0.0, 0.0}, {}, {"-0.000000"}},
        {"texts", kTypeStr, {}, {}, {"b", "B", "ab", "a"}, {"B", "a", "ab", "b"}},
        {"prefix first", kTypeStr, {}, {}, {"abc", "ab", ""}, {"", "ab", "abc"}},
        {"high bytes after ascii", kTypeStr, {}, {}, {"\xc3\xa9", "z"}, {"z", "\xc3\xa9"}},
        {"int column holding doubles", kTypeInt, {7, -3}, {2.0}, {}, {"-3", "2", "7"}},
    };
    for (const ListingCase& c : cases) {
        ColumnAccumulator a = make(c.type);
        for (const int64_t v : c.ints) a.add_int(v);
        for (const double x : c.doubles) a.add_double(x);
        for (const std::string& t : c.texts) add_text(a, t);
        const DistinctListing listing = listed(a);
        EXPECT_TRUE(listing.available) << c.what;
        EXPECT_EQ(listing.values, c.expected) << c.what;
        // The count must match the listing after duplicates are dropped, so the expected size
        // serves for both.
        EXPECT_EQ(listing.exact_count, static_cast<int64_t>(c.expected.size())) << c.what;
    }
}

TEST(DistinctValues, BigUnsignedIntegersListedOnlyWhenIncluded) {
    ColumnAccumulator a = make(kTypeInt);
    a.add_int(5);
    a.add_uint(18446744073709551615ULL);
    const DistinctListing with = listed(a, true);
    // The larger number comes first because '1' sorts before '5'.
    EXPECT_EQ(with.values, (Texts{"18446744073709551615", "5"}));
    EXPECT_EQ(with.exact_count, 2);
    // Leaving out the big values lowers exact_count as well, so the count describes what is listed
    // and not the whole column.
    const DistinctListing without = listed(a, false);
    EXPECT_EQ(without.values, (Texts{"5"}));
    EXPECT_EQ(without.exact_count, 1);
}

TEST(DistinctValues, IntColumnDoublesPrintSaturatedIntegers) {
    ColumnAccumulator a = make(kTypeInt);
    a.add_uint(18446744073709551615ULL);  // becomes 2^64 as a double
    a.add_int(INT64_MIN);
    // A double in an integer column ends integer-only tracking, so the two earlier values are
    // converted. INT64_MIN is exact as a double; 2^64 is one past the unsigned maximum and prints
    // as that maximum.
    a.add_double(1.0);
    const DistinctListing listing = listed(a);
    EXPECT_EQ(listing.values, (Texts{"-9223372036854775808", "1", "18446744073709551615"}));
}

// 2^53 + 1 has no exact double and rounds to 2^53. The two integers are therefore distinct only
// while the column holds nothing but integers.
TEST(DistinctValues, IntegersBeyond2Pow53CollapseWhenPurityEnds) {
    ColumnAccumulator a = make(kTypeInt);
    a.add_int(9007199254740992);
    a.add_int(9007199254740993);
    EXPECT_EQ(listed(a).exact_count, 2);
    // Three values were added, yet the double set ends with two: 2^53 and 0.5.
    a.add_double(0.5);
    EXPECT_EQ(a.double_set.size(), 2u) << "the two integers are one double, plus 0.5";
}

TEST(DistinctValues, LeavingPurityMovesIntegersIntoTheDoubleSetWithTheCap) {
    ColumnAccumulator a = make(kTypeFloat);
    // Fills the integer set to exactly the cap, which is still allowed, even though the column
    // type is float.
    for (int64_t i = 0; i < 100000; ++i) a.add_int(i);
    EXPECT_FALSE(a.ints_overflowed);
    a.add_double(0.5);  // 100001 distinct doubles
    EXPECT_TRUE(a.doubles_overflowed);
    EXPECT_TRUE(a.int_set.empty());
    EXPECT_FALSE(listed(a).available);

    ColumnAccumulator b = make(kTypeFloat);
    // Here the integers overflow before any double arrives. Their values are gone by then, so a
    // double set started afterwards would be incomplete and must count as overflowed too.
    for (int64_t i = 0; i < 100001; ++i) b.add_int(i);
    EXPECT_TRUE(b.ints_overflowed);
    b.add_double(0.5);
    EXPECT_TRUE(b.doubles_overflowed) << "an integer overflow carries over to the doubles";
}

TEST(DistinctValues, TypesWithoutListing) {
    for (const int32_t type : {static_cast<int32_t>(kTypeBool), static_cast<int32_t>(kTypeUnknown), int32_t{9}}) {
        ColumnAccumulator a = make(type);
        // Two ordinary values are added, so the missing listing comes from the type and not from
        // an empty column.
        a.add_double(1.0);
        a.add_double(0.0);
        const DistinctListing listing = listed(a);
        EXPECT_FALSE(listing.available);
        EXPECT_EQ(listing.exact_count, -1);
        EXPECT_TRUE(listing.values.empty());
    }
}

TEST(DistinctValues, DatetimeListsTextsButNotNumbers) {
    ColumnAccumulator texts = make(kTypeDatetime);
    // Added in reverse order, so the expected result also shows the sorting.
    add_text(texts, "2024-01-02");
    add_text(texts, "2023-05-06");
    EXPECT_EQ(listed(texts).values, (Texts{"2023-05-06", "2024-01-02"}));
    ColumnAccumulator numbers = make(kTypeDatetime);
    numbers.add_double(19000.0);
    EXPECT_FALSE(listed(numbers).available) << "numeric dates have no text set to list";
}

TEST(DistinctValues, EmptyColumnsListNothingButAreExact) {
    for (const int32_t type : {static_cast<int32_t>(kTypeInt), static_cast<int32_t>(kTypeStr)}) {
        ColumnAccumulator a = make(type);
        // A null is not a distinct value: the listing stays available with an exact count of 0.
        a.add_null();
        const DistinctListing listing = listed(a);
        EXPECT_TRUE(listing.available);
        EXPECT_EQ(listing.exact_count, 0);
    }
}

// Byte budgets: a set gives up past the bytes it may hold as past its count,
// whichever kind of set grows, and a merge holds both sides' budgets.
struct BudgetCase {
    const char* label;
    int32_t type;
    size_t budget;        // exact_set_budget
    int values;           // distinct values offered
    size_t text_length;   // 0: integers
    bool available;       // the listing after all values
};

class SetBudget : public ::testing::TestWithParam<BudgetCase> {};

// Digits come first and 'x' fills the rest, so 7 and 71 stay different texts. text_length must be
// at least the number of digits, or resize would cut them off and create duplicates.
void offer(ColumnAccumulator& a, const BudgetCase& c, int i) {
    if (c.text_length == 0) {
        a.add_int(i);
    } else {
        std::string text = std::to_string(i);
        text.resize(c.text_length, 'x');
        add_text(a, text);
    }
}

TEST_P(SetBudget, GivesUpPastItsBytes) {
    const BudgetCase& c = GetParam();
    ColumnAccumulator a = make(c.type);
    a.exact_set_budget = c.budget;
    for (int i = 0; i < c.values; ++i) offer(a, c, i);
    // Holds in both outcomes: a set that fits stays within the budget, and one that gave up no
    // longer counts against it.
    EXPECT_LE(a.exact_set_bytes(), c.budget);
    EXPECT_EQ(listed(a).available, c.available);
}

// Each pair differs by one byte, so the budget is inclusive. The 100 texts take 256 slots of 24
// bytes, 6144, plus 10000 bytes of text: 16144 fits and 16143 does not.
INSTANTIATE_TEST_SUITE_P(
    Budget, SetBudget,
    ::testing::Values(
        // 1000 integers: 2048 slots of 8 bytes.
        BudgetCase{"IntsWithin", kTypeInt, 16384, 1000, 0, true},
        BudgetCase{"IntsBeyond", kTypeInt, 16383, 1000, 0, false},
        // 64 small texts of 100 bytes, then a set of 24-byte slots and the texts.
        BudgetCase{"SmallTextsWithin", kTypeStr, 6400, 64, 100, true},
        BudgetCase{"SmallTextsBeyond", kTypeStr, 6399, 64, 100, false},
        BudgetCase{"TextSetWithin", kTypeStr, 256 * 24 + 100 * 100, 100, 100, true},
        BudgetCase{"TextSetBeyond", kTypeStr, 256 * 24 + 100 * 100 - 1, 100, 100, false}),
    [](const ::testing::TestParamInfo<BudgetCase>& info) { return std::string(info.param.label); });

TEST(DistinctValues, TextBytesGiveUpPastTheTextCapWhateverTheBudget) {
    ColumnAccumulator a = make(kTypeStr);
    // One byte short of a quarter of the cap, because each text gets its own first letter. That
    // letter makes the texts distinct and brings each to a full quarter.
    const std::string big(TEXT_SET_BYTE_CAP / 4 - 1, 'q');
    for (char c : std::string("abcd")) add_text(a, c + big);
    EXPECT_FALSE(a.strings_overflowed) << "four texts of a quarter of the cap hold exactly the cap";
    // The fifth text passes the byte cap with only five values held, far below the limit on the
    // count.
    add_text(a, "e" + big);
    EXPECT_TRUE(a.strings_overflowed);
    EXPECT_EQ(a.string_set.size(), 0u);
    EXPECT_FALSE(listed(a).available);
}

TEST(DistinctValues, MergeHoldsBothBudgets) {
    ColumnAccumulator a = make(kTypeInt);
    ColumnAccumulator b = make(kTypeInt);
    a.exact_set_budget = b.exact_set_budget = 8192;  // 1024 slots: up to 512 integers each
    // The two ranges do not overlap, so the union has 1000 values.
    for (int i = 0; i < 500; ++i) a.add_int(i);
    for (int i = 500; i < 1000; ++i) b.add_int(i);
    a.merge(b);
    EXPECT_EQ(a.exact_set_budget, 16384u);
    // 2048 slots of 8 bytes are 16384 bytes, exactly the sum of both budgets. Under a's own 8192
    // bytes the merged set would have to give up.
    EXPECT_EQ(listed(a).exact_count, 1000) << "the merged 1000 integers fit in 2048 slots of the joint budget";
}

}  // namespace
}  // namespace quarn

// Exact distinct tracking of a column state: the small text list, the caps,
// purity, the budgets and the listing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

#include "column_cells.hpp"
#include "stats/column_state.hpp"

namespace quarn {
namespace {

using namespace cells;
using Texts = std::vector<std::string>;

// Checks which distinct values a column state holds exactly and what its finalize step lists from
// them. Texts start in a small list and move to a hash set at the 65th; integers stay in a signed
// and a big unsigned set until a finite double moves them all into the double set. A set that
// passes its count cap or its bytes empties itself and raises a flag, after which the listing is
// unavailable and its count is -1. The listing depends on the column's type and purity as they
// stand, so the helper passes both from the state, and a test calls it after feeding.
DistinctListing listed(const ColumnState& s) { return s.distinct.finalize(s.type, s.integers.is_pure_int64).listing; }

TEST(DistinctSets, SixtyFourTextsStayInTheSmallList) {
    ColumnState s;
    s.type = kTypeStr;
    for (int round = 0; round < 3; ++round) {
        Cells run;
        for (int i = 0; i < 64; ++i) run.push_back(T("v" + std::to_string(i)));
        // Blocks of 50 cut each round of 64 into 50 and 14, so the list fills, and later meets
        // repeats, across block borders.
        feed(s, kTypeStr, run, 50);
    }
    EXPECT_EQ(s.distinct.small_strings.size(), 64u);
    EXPECT_TRUE(s.distinct.string_set.empty()) << "repeats of the 64 kept texts build no hash set";
    // The 65th text empties the small list and carries its 64 texts into the hash set along with
    // the new one.
    feed(s, kTypeStr, {T("v64")});
    EXPECT_TRUE(s.distinct.small_strings.empty());
    EXPECT_EQ(s.distinct.string_set.size(), 65u);
    feed(s, kTypeStr, {T("v3")});
    EXPECT_EQ(s.distinct.string_set.size(), 65u);
    EXPECT_EQ(listed(s).exact_count, 65);
}

TEST(DistinctSets, TextsDifferingOnlyInLengthOrBytesAreDistinct) {
    // The explicit length keeps the byte after the NUL. Compared as C strings, "a" and both
    // three-byte texts would be one value; by length and bytes the five cells give four.
    const std::string with_nul("a\0b", 3);
    const ColumnState s = state_of(kTypeStr, texts({"a", "ab", with_nul, std::string("a\0c", 3), with_nul}));
    EXPECT_EQ(s.distinct.small_strings.size(), 4u);
}

// cap_case_name uses these values as indexes into its array of names, so the two orders must
// match.
enum class SetKind { kInts, kBigUints, kDoubles, kTexts };

struct CapCase {
    SetKind kind;
    size_t distinct;
    bool overflowed;
};

class DistinctSetCap : public ::testing::TestWithParam<CapCase> {};

// Offers a number of distinct values of one kind and checks both sides of the cap: at the cap the
// listing is complete, one value later the set, its memory and the listing are gone together.
TEST_P(DistinctSetCap, SetHoldsTheCapAndDropsItselfOneBeyond) {
    const CapCase& c = GetParam();
    const int32_t type = c.kind == SetKind::kTexts ? kTypeStr : (c.kind == SetKind::kDoubles ? kTypeFloat : kTypeInt);
    Cells run;
    for (size_t i = 0; i < c.distinct; ++i) {
        switch (c.kind) {
            // The values run -7, 993, 1993 and so on, and leave out -1, which is fed at the end as
            // a value not seen before.
            case SetKind::kInts: run.push_back(I(static_cast<int64_t>(i) * 1000 - 7)); break;
            case SetKind::kBigUints:  // half above INT64_MAX: the two sets share the cap
                // With 100001 values, 50001 go to the big unsigned set and 50000 to the signed
                // one. Neither comes near the cap alone, so only a joint count overflows.
                run.push_back(i % 2 == 0 ? U(UINT64_MAX - i) : I(static_cast<int64_t>(i)));
                break;
            case SetKind::kDoubles: run.push_back(D(static_cast<double>(i) + 0.25)); break;
            case SetKind::kTexts: run.push_back(T("t" + std::to_string(i))); break;
        }
    }
    // Repeating a value never changes anything.
    if (c.kind == SetKind::kTexts) run.push_back(T("t0"));
    ColumnState s = state_of(type, run, 4096);
    const DistinctValues& d = s.distinct;
    // Both integer kinds share one flag, as they share one cap.
    const bool flag = c.kind == SetKind::kTexts     ? d.strings_overflowed
                      : c.kind == SetKind::kDoubles ? d.doubles_overflowed
                                                    : d.ints_overflowed;
    EXPECT_EQ(flag, c.overflowed);
    const DistinctListing listing = listed(s);
    EXPECT_EQ(listing.available, !c.overflowed);
    if (c.overflowed) {
        EXPECT_EQ(listing.exact_count, -1);
        EXPECT_TRUE(listing.values.empty());
        EXPECT_TRUE(d.int_set.empty() && d.big_uint_set.empty() && d.double_set.empty() && d.string_set.empty());
        // Capacity is checked besides emptiness because clearing a set may keep its slots
        // allocated.
        EXPECT_EQ(d.int_set.capacity() + d.double_set.capacity() + d.string_set.capacity(), 0u)
            << "an overflowed set releases its memory";
        // Once overflowed, new values are not tracked again.
        if (c.kind == SetKind::kInts) {
            feed(s, kTypeInt, {I(-1)});
            EXPECT_TRUE(s.distinct.int_set.empty());
        }
    } else {
        EXPECT_EQ(listing.exact_count, static_cast<int64_t>(c.distinct));
        EXPECT_EQ(listing.values.size(), c.distinct);
    }
}

std::string cap_case_name(const ::testing::TestParamInfo<CapCase>& info) {
    static const char* const kinds[] = {"Ints", "BigUints", "Doubles", "Texts"};
    return std::string(kinds[static_cast<int>(info.param.kind)]) + std::to_string(info.param.distinct);
}

// The cap itself is still allowed: each kind is tried with 100000 values, which stay, and with
// 100001, which overflow.
INSTANTIATE_TEST_SUITE_P(Boundary, DistinctSetCap,
                         ::testing::Values(CapCase{SetKind::kInts, 100000, false},
                                           CapCase{SetKind::kInts, 100001, true},
                                           CapCase{SetKind::kBigUints, 100000, false},
                                           CapCase{SetKind::kBigUints, 100001, true},
                                           CapCase{SetKind::kDoubles, 100000, false},
                                           CapCase{SetKind::kDoubles, 100001, true},
                                           CapCase{SetKind::kTexts, 100000, false},
                                           CapCase{SetKind::kTexts, 100001, true}),
                         cap_case_name);

// The expected texts are in listing order and without repeats, since their number is also the
// expected exact count.
struct ListingCase {
    const char* what;
    int32_t type;
    Cells cells;
    Texts expected;
};

// Order follows the printed text and not the number, so 10 and 100 come before 9, and -1 before
// -2. Bytes compare as unsigned, which puts 0xc3 after z. The two zeros are one value, printed
// with the sign of whichever came first.
TEST(DistinctSets, ListingIsSortedBytewise) {
    const std::vector<ListingCase> cases = {
        {"ints", kTypeInt, ints({10, 9, 100, 9}), {"10", "100", "9"}},
        {"negative ints", kTypeInt, ints({-2, -1, 0, 1}), {"-1", "-2", "0", "1"}},
        {"floats", kTypeFloat, doubles({2.25, 1.5, 2.25}), {"1.500000", "2.250000"}},
        {"zero first", kTypeFloat, doubles({0.0, -0.0}), {"0.000000"}},
        {"negative zero first", kTypeFloat, doubles({-0.0, 0.0}), {"-0.000000"}},
        {"texts", kTypeStr, texts({"b", "B", "ab", "a"}), {"B", "a", "ab", "b"}},
        {"prefix first", kTypeStr, texts({"abc", "ab", ""}), {"", "ab", "abc"}},
        {"high bytes after ascii", kTypeStr, texts({"\xc3\xa9", "z"}), {"z", "\xc3\xa9"}},
        {"big unsigned integers", kTypeInt, {I(5), U(18446744073709551615ULL)}, {"18446744073709551615", "5"}},
    };
    for (const ListingCase& c : cases) {
        // One row per block makes repeats meet across blocks, which must leave the same first zero
        // and the same order as a single block.
        for (const size_t block_rows : {size_t{1}, SIZE_MAX}) {
            const DistinctListing listing = listed(state_of(c.type, c.cells, block_rows));
            EXPECT_TRUE(listing.available) << c.what;
            EXPECT_EQ(listing.values, c.expected) << c.what;
            EXPECT_EQ(listing.exact_count, static_cast<int64_t>(c.expected.size())) << c.what;
        }
    }
    // The double ends purity, so 7 and -3 are listed from the double set; the int type of the
    // column still prints all three without decimals.
    ColumnState mixed = state_of(kTypeInt, ints({7, -3}));
    feed(mixed, kTypeInt, doubles({2.0}));
    EXPECT_EQ(listed(mixed).values, (Texts{"-3", "2", "7"})) << "an int column holding doubles";
}

TEST(DistinctSets, FloatListingPrintsAsPrintfDoes) {
    // Ties at the sixth decimal, the extremes of the range, subnormals.
    const std::vector<double> values = {0.0000005, 0.0000015, 2.5e-7, -0.0000025, 1e300, -1.7976931348623157e308,
                                        5e-324, 0.1, 2.675, 1234567.8912345, -99.9999995};
    std::vector<std::string> expected;
    for (const double x : values) {
        // The longest text here is the lowest double: a sign, 309 digits, the point and six
        // decimals make 317 characters, well inside the buffer.
        char buffer[400];
        expected.emplace_back(buffer, static_cast<size_t>(std::snprintf(buffer, sizeof buffer, "%f", x)));
    }
    // One text per distinct value: three of them print as 0.000000.
    std::sort(expected.begin(), expected.end());
    const DistinctListing listing = listed(state_of(kTypeFloat, doubles(values)));
    EXPECT_EQ(listing.values, expected);
}

// A cut listing has to equal the head of the full one, so the values to keep must be chosen by the
// sorted order and not by the order of arrival or of the set.
TEST(DistinctSets, AListingCutKeepsTheFirstValuesOfTheWholeOrderAndCountsAll) {
    Cells numbers;
    Cells words;
    for (int i = 0; i < 3000; ++i) {
        // 7919 and 6007 share no factor, so the 3000 remainders all differ and arrive unsorted;
        // subtracting 900 makes some of the numbers negative.
        numbers.push_back(D((i * 7919 % 6007) / 3.0 - 900.0));
        // i = 0 and i = 2999 both give w0, so these 3000 cells hold 2999 distinct words.
        words.push_back(T("w" + std::to_string(i * 31 % 2999)));
    }
    for (const auto& [type, run] : {std::pair<int32_t, Cells>{kTypeFloat, numbers}, {kTypeInt, ints({5, -3, 12, 100, 7})},
                                    {kTypeStr, words}}) {
        const ColumnState s = state_of(type, run, 700);
        const DistinctFigures whole = s.distinct.finalize(type, s.integers.is_pure_int64);
        // The sizes run from nothing to more than any of the columns holds; the last must give the
        // whole listing.
        for (const size_t keep : {size_t{0}, size_t{1}, size_t{3}, size_t{100}, size_t{100000}}) {
            const DistinctFigures cut = s.distinct.finalize(type, s.integers.is_pure_int64, keep);
            // The count ignores the cut: keeping 0 of the 3000 floats still reports 3000.
            EXPECT_EQ(cut.listing.exact_count, whole.listing.exact_count) << keep;
            const size_t n = std::min(keep, whole.listing.values.size());
            EXPECT_EQ(cut.listing.values, std::vector<std::string>(whole.listing.values.begin(),
                                                                   whole.listing.values.begin() + static_cast<std::ptrdiff_t>(n)))
                << keep;
        }
    }
}

// As a double the large value becomes 2^64, one more than a uint64 can hold, so its text stops at
// 18446744073709551615. It follows 1 because a prefix sorts first.
TEST(DistinctSets, IntColumnDoublesPrintSaturatedIntegers) {
    ColumnState s = state_of(kTypeInt, {U(18446744073709551615ULL), I(INT64_MIN)});  // 2^64 as a double
    feed(s, kTypeInt, doubles({1.0}));
    EXPECT_EQ(listed(s).values, (Texts{"-9223372036854775808", "1", "18446744073709551615"}));
}

// 2^53 + 1 has no double of its own and rounds to 2^53. The exact count can therefore stay at 2
// although a third value arrives.
TEST(DistinctSets, IntegersBeyond2Pow53CollapseWhenPurityEnds) {
    ColumnState s = state_of(kTypeInt, ints({9007199254740992, 9007199254740993}));
    EXPECT_EQ(listed(s).exact_count, 2);
    feed(s, kTypeInt, doubles({0.5}));
    EXPECT_EQ(s.distinct.double_set.size(), 2u) << "the two integers are one double, plus 0.5";
}

TEST(DistinctSets, LeavingPurityMovesIntegersIntoTheDoubleSetWithTheCap) {
    std::vector<int64_t> values;
    for (int64_t i = 0; i < 100000; ++i) values.push_back(i);
    ColumnState a = state_of(kTypeFloat, ints(values), 4096);
    EXPECT_FALSE(a.distinct.ints_overflowed);
    // The move itself fits, as 100000 integers become 100000 doubles; it is 0.5 that goes one past
    // the cap.
    feed(a, kTypeFloat, doubles({0.5}));  // 100001 distinct doubles
    EXPECT_TRUE(a.distinct.doubles_overflowed);
    EXPECT_TRUE(a.distinct.int_set.empty());
    EXPECT_FALSE(listed(a).available);

    values.push_back(100000);
    ColumnState b = state_of(kTypeFloat, ints(values), 4096);
    EXPECT_TRUE(b.distinct.ints_overflowed);
    // The integer set is already empty here. Without the carried flag the double set would start
    // with 0.5 alone and report one distinct value as exact.
    feed(b, kTypeFloat, doubles({0.5}));
    EXPECT_TRUE(b.distinct.doubles_overflowed) << "an integer overflow carries over to the doubles";
}

// These types answer as an overflowed set does, with count -1, even for a column of two distinct
// numbers.
TEST(DistinctSets, TypesWithoutListing) {
    for (const int32_t type : {static_cast<int32_t>(kTypeBool), static_cast<int32_t>(kTypeUnknown), int32_t{9}}) {
        const DistinctListing listing = listed(state_of(type, doubles({1.0, 0.0})));
        EXPECT_FALSE(listing.available);
        EXPECT_EQ(listing.exact_count, -1);
        EXPECT_TRUE(listing.values.empty());
    }
}

TEST(DistinctSets, DatetimeListsTextsButNotNumbers) {
    EXPECT_EQ(listed(state_of(kTypeDatetime, texts({"2024-01-02", "2023-05-06"}))).values,
              (Texts{"2023-05-06", "2024-01-02"}));
    // Numbers in a datetime column make the listing unavailable instead of empty, since an empty
    // one would claim that there are no distinct values.
    EXPECT_FALSE(listed(state_of(kTypeDatetime, doubles({19000.0}))).available)
        << "numeric dates have no text set to list";
    EXPECT_FALSE(listed(state_of(kTypeDatetime, ints({19000}))).available);
}

// A column of nulls is known completely, so its count is 0 and not -1. The datetime case shows
// that the lack of texts alone does not make a listing unavailable.
TEST(DistinctSets, EmptyColumnsListNothingButAreExact) {
    for (const int32_t type : {static_cast<int32_t>(kTypeInt), static_cast<int32_t>(kTypeStr),
                               static_cast<int32_t>(kTypeDatetime)}) {
        const DistinctListing listing = listed(state_of(type, {null()}));
        EXPECT_TRUE(listing.available);
        EXPECT_EQ(listing.exact_count, 0);
    }
}

TEST(DistinctSets, SketchSeesEveryValueOnceHashed) {
    // Numbers as doubles (5 and 5.0 are one value; NaN and infinities count),
    // texts by their bytes; nulls and mismatches not at all.
    const ColumnState a = state_of(kTypeFloat, {D(5.0), D(std::nan("")), D(-0.0), null(), mismatch()});
    CardinalitySketch expected;
    // Adding 0.0 stands for the -0.0 cell: both zeros must hash alike, as they are one value.
    for (const double x : {5.0, std::nan(""), 0.0}) expected.add_number(x);
    // The registers are compared and not the estimates, because different registers can lead to
    // the same estimate.
    EXPECT_EQ(a.distinct.sketch.registers, expected.registers);
    const ColumnState b = state_of(kTypeInt, {I(5), U(UINT64_MAX), null()});
    CardinalitySketch expected_b;
    for (const double x : {5.0, static_cast<double>(UINT64_MAX)}) expected_b.add_number(x);
    EXPECT_EQ(b.distinct.sketch.registers, expected_b.registers);
    const ColumnState c = state_of(kTypeStr, {T("ab"), T(""), null()});
    CardinalitySketch expected_c;
    expected_c.add_bytes("ab", 2);
    expected_c.add_bytes("", 0);
    EXPECT_EQ(c.distinct.sketch.registers, expected_c.registers);
    // A length cell that also carries bytes: the sketch hashes the bytes, while a length without
    // bytes adds nothing to it.
    Cell binary = L(2);
    binary.text = "xy";
    const ColumnState d = state_of(kTypeBinary, {binary, null()});
    CardinalitySketch expected_d;
    expected_d.add_bytes("xy", 2);
    EXPECT_EQ(d.distinct.sketch.registers, expected_d.registers);
    EXPECT_TRUE(d.distinct.string_set.empty() && d.distinct.small_strings.empty()) << "binary values have no exact set";
}

// Byte budgets: a set gives up past the bytes it may hold as past its count,
// whichever kind of set grows, and a merge holds both sides' budgets.
struct BudgetCase {
    // Becomes the end of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* label;
    int32_t type;
    size_t budget;        // set_budget
    int values;           // distinct values offered
    size_t text_length;   // 0: integers
    bool available;       // the listing after all values
};

class DistinctSetBudget : public ::testing::TestWithParam<BudgetCase> {};

TEST_P(DistinctSetBudget, GivesUpPastItsBytes) {
    const BudgetCase& c = GetParam();
    ColumnState s;
    s.type = c.type;
    // Set before the first cell, so that the limit is in force while the sets grow.
    s.distinct.set_budget = c.budget;
    Cells run;
    for (int i = 0; i < c.values; ++i) {
        if (c.text_length == 0) {
            run.push_back(I(i));
        } else {
            std::string text = std::to_string(i);
            // The padding is no digit, so 1 and 10 stay different texts. A length shorter than the
            // number would cut digits off and make repeats.
            text.resize(c.text_length, 'x');
            run.push_back(T(text));
        }
    }
    feed(s, c.type, run, 37);
    // Holds in either outcome: a set that gave up has released its bytes.
    EXPECT_LE(s.distinct.exact_set_bytes(), c.budget);
    EXPECT_EQ(listed(s).available, c.available);
}

// Each pair of budgets differs by one byte, which shows that a set may fill its budget exactly.
// For 100 texts the need is 256 * 24 = 6144 bytes of slots plus 10000 bytes of text, 16144 in all.
INSTANTIATE_TEST_SUITE_P(
    Budget, DistinctSetBudget,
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

TEST(DistinctSets, TextBytesGiveUpPastTheTextCapWhateverTheBudget) {
    // One byte short of a quarter of the cap, because each text gets its own first letter, which
    // also makes the texts distinct.
    const std::string big(TEXT_SET_BYTE_CAP / 4 - 1, 'q');
    Cells run;
    for (char c : std::string("abcd")) run.push_back(T(c + big));
    ColumnState s = state_of(kTypeStr, run);
    EXPECT_FALSE(s.distinct.strings_overflowed) << "four texts of a quarter of the cap hold exactly the cap";
    feed(s, kTypeStr, {T("e" + big)});
    EXPECT_TRUE(s.distinct.strings_overflowed);
    EXPECT_EQ(s.distinct.string_set.size(), 0u);
    EXPECT_FALSE(listed(s).available);
}

// Each side holds 500 integers in 1024 slots, 8192 bytes. The union needs 2048 slots, 16384 bytes,
// which is exactly the sum of the budgets; with the budget of one side the merge would give the
// set up.
TEST(DistinctSets, MergeHoldsBothBudgets) {
    std::vector<int64_t> low;
    std::vector<int64_t> high;
    for (int i = 0; i < 500; ++i) low.push_back(i);
    for (int i = 500; i < 1000; ++i) high.push_back(i);
    ColumnState a;
    a.type = kTypeInt;
    // Copied while still empty, so both sides begin with the same type and no values.
    ColumnState b = a;
    a.distinct.set_budget = b.distinct.set_budget = 8192;  // 1024 slots: up to 512 integers each
    feed(a, kTypeInt, ints(low));
    feed(b, kTypeInt, ints(high));
    a.merge(b);
    EXPECT_EQ(a.distinct.set_budget, 16384u);
    EXPECT_EQ(listed(a).exact_count, 1000) << "the merged 1000 integers fit in 2048 slots of the joint budget";
}

// A part of a column that gives up a set another part gave up changes
// nothing in their merge, in either order: the merge gives it up anyway.
TEST(DistinctSets, GivingUpWhatAnotherPartGaveUpLeavesTheMergeAsItWas) {
    struct Case {
        int32_t type;
        // Builds the given number of distinct cells from a start index, so two calls can overlap
        // on purpose. The lambdas below capture nothing, which lets them convert to this pointer.
        Cells (*values)(size_t first, size_t count);
    };
    const Case cases[] = {
        {kTypeInt, [](size_t first, size_t count) {
             Cells run;
             for (size_t i = first; i < first + count; ++i) run.push_back(I(static_cast<int64_t>(i)));
             return run;
         }},
        {kTypeFloat, [](size_t first, size_t count) {
             Cells run;
             for (size_t i = first; i < first + count; ++i) run.push_back(D(static_cast<double>(i) + 0.5));
             return run;
         }},
        {kTypeStr, [](size_t first, size_t count) {
             Cells run;
             for (size_t i = first; i < first + count; ++i) run.push_back(T("v" + std::to_string(i)));
             return run;
         }},
    };
    for (const Case& c : cases) {
        const ColumnState overflowed = state_of(c.type, c.values(0, DISTINCT_CAP + 1), 4096);
        // Indexes 5 to 104 also occur in the overflowed part, so this part adds no new distinct
        // value to the merge.
        const ColumnState small = state_of(c.type, c.values(5, 100), 4096);
        const uint8_t kinds = overflowed.distinct.overflowed_kinds();
        // With no kind set, give_up would have nothing to drop and the comparisons below would
        // prove nothing.
        ASSERT_NE(kinds, 0) << c.type;
        ColumnState gave_up = small;
        // Drops the exact set only; the estimates compared below rely on the sketch staying as it
        // was.
        gave_up.distinct.give_up(kinds);
        EXPECT_EQ(gave_up.distinct.overflowed_kinds(), kinds);
        EXPECT_EQ(gave_up.distinct.exact_set_bytes(), 0u) << "the given-up set releases its memory";
        // The overflow must win from either side, whether the merge takes it in or already has it.
        for (const bool small_first : {true, false}) {
            ColumnState plain = small_first ? small : overflowed;
            // Differs from plain only in the small part, whose set is already given up here.
            ColumnState hinted = small_first ? gave_up : overflowed;
            plain.merge(small_first ? overflowed : small);
            hinted.merge(small_first ? overflowed : gave_up);
            EXPECT_EQ(hinted.distinct.overflowed_kinds(), plain.distinct.overflowed_kinds());
            EXPECT_EQ(listed(hinted).exact_count, listed(plain).exact_count);
            EXPECT_EQ(hinted.distinct.sketch.estimate(), plain.distinct.sketch.estimate());
        }
    }
}

}  // namespace
}  // namespace quarn

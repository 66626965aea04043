// Feeding a column block equals feeding its cells one by one.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "stats/block_update.hpp"

namespace quarn {
namespace {

// Short names for the cell kinds as bytes, the form in which a block stores them, so that the rows
// of a test line up to be read.
constexpr auto V = static_cast<uint8_t>(CellKind::kValue);
constexpr auto N = static_cast<uint8_t>(CellKind::kNull);
constexpr auto M = static_cast<uint8_t>(CellKind::kMismatch);
constexpr auto B = static_cast<uint8_t>(CellKind::kBigUnsigned);

// Fills in the members common to all forms; the caller then sets the value pointers that its form
// uses. The block owns nothing, so the arrays must outlive it. Without kinds, no row is marked as
// null or mismatched.
ColumnBlock make_block(int32_t type, ValueForm form, size_t rows, const uint8_t* kinds = nullptr) {
    ColumnBlock block;
    block.type = type;
    block.form = form;
    block.rows = rows;
    block.kinds = kinds;
    return block;
}

void expect_same(const ColumnAccumulator& a, const CardinalitySketch& sa, const ColumnAccumulator& b,
                 const CardinalitySketch& sb) {
    EXPECT_EQ(a.type, b.type);
    EXPECT_EQ(a.total_count, b.total_count);
    EXPECT_EQ(a.null_count, b.null_count);
    EXPECT_EQ(a.type_mismatch_count, b.type_mismatch_count);
    EXPECT_EQ(a.valid_count, b.valid_count);
    EXPECT_EQ(a.parse_error_count, b.parse_error_count);
    // The floating-point moments are compared for equality, not nearness, so the block path has to
    // give the same rounding as the cell path. Summing in another order could break this even if
    // the result were mathematically the same.
    EXPECT_EQ(a.mean, b.mean);
    EXPECT_EQ(a.m2, b.m2);
    EXPECT_EQ(a.m4, b.m4);
    EXPECT_EQ(a.val_min, b.val_min);
    EXPECT_EQ(a.val_max, b.val_max);
    EXPECT_EQ(a.is_pure_int64, b.is_pure_int64);
    EXPECT_EQ(a.exact_int_sum, b.exact_int_sum);
    EXPECT_EQ(a.exact_int_sum_overflowed, b.exact_int_sum_overflowed);
    EXPECT_EQ(a.min_str_len, b.min_str_len);
    EXPECT_EQ(a.max_str_len, b.max_str_len);
    EXPECT_EQ(a.mean_str_len, b.mean_str_len);
    EXPECT_EQ(a.sample, b.sample);
    EXPECT_EQ(a.list_distinct(true).values, b.list_distinct(true).values);
    EXPECT_EQ(sa.estimate(), sb.estimate());
}

TEST(BlockUpdate, IntegerBlockWithNullsMismatchesAndBigValues) {
    // Position r in each array describes the same row: 5, null, mismatch, -7, 2^63, 5, null. The
    // unused slots hold 0, which would show up in the minimum length, sum or moments if a row were
    // read by the wrong kind.
    const std::vector<uint8_t> kinds{V, N, M, V, B, V, N};
    const std::vector<int64_t> ints{5, 0, 0, -7, 0, 5, 0};
    // The smallest value that does not fit int64_t; it is kept in big_values, and numbers holds it
    // as a double.
    const uint64_t big = uint64_t{1} << 63;
    const std::vector<uint64_t> bigs{0, 0, 0, 0, big, 0, 0};
    const std::vector<double> numbers{5, 0, 0, -7, static_cast<double>(big), 5, 0};
    ColumnBlock block = make_block(kTypeInt, ValueForm::kInteger, kinds.size(), kinds.data());
    // Records of the wrong width have no rows in the arrays and are matched below by two parse
    // errors.
    block.wrong_width = 2;
    block.ints = ints.data();
    block.big_values = bigs.data();
    block.numbers = numbers.data();

    ColumnAccumulator a;
    CardinalitySketch sa;
    update_column(a, sa, block);

    ColumnAccumulator b;
    CardinalitySketch sb;
    // The cell-by-cell side has to be given its type by hand, while update_column takes it from
    // the block.
    b.type = kTypeInt;
    b.add_parse_error();
    b.add_parse_error();
    b.add_int(5);
    b.add_null();
    b.add_type_mismatch();
    b.add_int(-7);
    b.add_uint(big);
    b.add_int(5);
    b.add_null();
    // The sketch is separate from the accumulator and gets values only: nulls and mismatches leave
    // it alone. These four numbers have three distinct values.
    for (double x : {5.0, -7.0, static_cast<double>(big), 5.0}) sb.add_number(x);
    expect_same(a, sa, b, sb);
}

TEST(BlockUpdate, DoubleBlockCountsNonFiniteAsNullButSketchesIt) {
    const double inf = std::numeric_limits<double>::infinity();
    // No kinds are given, so the null count of 1 comes from the infinity itself. The two zeros of
    // opposite sign are ordinary values.
    const std::vector<double> numbers{1.5, inf, -0.0, 0.0, 2.25};
    ColumnBlock block = make_block(kTypeFloat, ValueForm::kDouble, numbers.size());
    block.numbers = numbers.data();

    ColumnAccumulator a;
    CardinalitySketch sa;
    update_column(a, sa, block);
    ColumnAccumulator b;
    CardinalitySketch sb;
    b.type = kTypeFloat;
    for (double x : numbers) {
        b.add_double(x);
        sb.add_number(x);
    }
    expect_same(a, sa, b, sb);
    EXPECT_EQ(a.null_count, 1);
}

TEST(BlockUpdate, TextAndLengthBlocks) {
    // Row 2 holds a text but is marked null, so its "ab" must reach neither the lengths nor the
    // sketch. Row 1 is an empty text that is a value, not a null.
    const std::vector<std::string_view> texts{"ab", "", "ab", "xyz"};
    const std::vector<uint8_t> kinds{V, V, N, V};
    ColumnBlock text = make_block(kTypeStr, ValueForm::kText, texts.size(), kinds.data());
    text.texts = texts.data();
    ColumnAccumulator a;
    CardinalitySketch sa;
    update_column(a, sa, text);
    ColumnAccumulator b;
    CardinalitySketch sb;
    b.type = kTypeStr;
    for (size_t r = 0; r < texts.size(); ++r) {
        if (kinds[r] == N) {
            b.add_null();
            continue;
        }
        b.add_string(texts[r].data(), texts[r].size());
        sb.add_bytes(texts[r].data(), texts[r].size());
    }
    expect_same(a, sa, b, sb);

    // The length -1 still counts as a valid cell but does not lower the minimum, which stays at 0.
    // Lengths alone say nothing about distinct contents, so the sketch stays empty.
    const std::vector<int64_t> lengths{3, -1, 0};
    ColumnBlock lists = make_block(kTypeList, ValueForm::kLength, lengths.size());
    lists.lengths = lengths.data();
    ColumnAccumulator c;
    CardinalitySketch sc;
    update_column(c, sc, lists);
    EXPECT_EQ(c.valid_count, 3);
    EXPECT_EQ(c.min_str_len, 0);
    EXPECT_EQ(c.max_str_len, 3);
    EXPECT_EQ(sc.estimate(), 0);
}

TEST(BlockUpdate, AllNullBlockKeepsTheTypeUnset) {
    const std::vector<uint8_t> kinds{N, N, N};
    // The block declares kTypeFloat but has no values, and no value pointers are set. The
    // accumulator must take its type from a column's values, so three nulls are counted and the
    // type stays unknown.
    const ColumnBlock block = make_block(kTypeFloat, ValueForm::kNone, kinds.size(), kinds.data());
    ColumnAccumulator a;
    CardinalitySketch sa;
    update_column(a, sa, block);
    EXPECT_EQ(a.type, kTypeUnknown);
    EXPECT_EQ(a.null_count, 3);
    EXPECT_EQ(a.total_count, 3);
}

}  // namespace
}  // namespace quarn

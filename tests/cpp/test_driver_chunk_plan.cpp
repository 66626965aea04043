#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/chunk_plan.hpp"

namespace quarn {
namespace {

struct PlanCase {
    const char* name;
    std::string text;
    unsigned threads;
    uint8_t escape;
    std::vector<uint64_t> starts;
    bool quoted_newlines;
};

class ChunkPlanCases : public ::testing::TestWithParam<PlanCase> {};

TEST_P(ChunkPlanCases, CutsOnLineEndsOutsideQuotes) {
    const PlanCase& c = GetParam();
    const ChunkPlan plan = plan_chunks(c.text.data(), c.text.size(), c.threads, '"', c.escape);
    EXPECT_EQ(plan.chunk_starts, c.starts);
    EXPECT_EQ(plan.quoted_newlines, c.quoted_newlines);
    ASSERT_EQ(plan.chunk_ends.size(), plan.chunk_starts.size());
    for (size_t k = 0; k + 1 < plan.chunk_starts.size(); ++k) {
        EXPECT_EQ(plan.chunk_ends[k], plan.chunk_starts[k + 1]);
    }
    EXPECT_EQ(plan.chunk_ends.back(), c.text.size());
}

INSTANTIATE_TEST_SUITE_P(
    Plans, ChunkPlanCases,
    ::testing::Values(
        // 16 bytes, 2 threads: target 8; the first LF at or after 8 is at 11. The
        // targets move on from each cut, so 4 threads cut at 8 and 16 only.
        PlanCase{"Plain", "aaa\nbbb\nccc\nddd\n", 2, 0, {0, 12}, false},
        PlanCase{"FourThreads", "aaa\nbbb\nccc\nddd\n", 4, 0, {0, 8, 16}, false},
        PlanCase{"OneThread", "aaa\nbbb\nccc\nddd\n", 1, 0, {0}, false},
        PlanCase{"OneLongLine", std::string(100, 'x'), 8, 0, {0}, false},
        PlanCase{"FewerLinesThanThreads", "aaaaaaaa\nbbbbbbbb", 8, 0, {0, 9}, false},
        PlanCase{"QuotedLineBreakAnywhere", "aaa\nbbb\nccc\nd\"x\ny\"\n", 2, 0, {0}, true},
        PlanCase{"QuotedDelimitersAreFine", "\"a,a\"\nbbb\nccc\nddd\n", 2, 0, {0, 10}, false},
        PlanCase{"DoubledQuoteStaysInQuotes", "\"a\"\"\nb\"\nccc\nddd\n", 2, 0, {0}, true},
        PlanCase{"EscapedQuoteStaysInQuotes", "\"a\\\"\nb\"\nccc\nddd\n", 2, '\\', {0}, true},
        PlanCase{"EscapeBeforeLineEndFallsBack", "\"a\\\nb\"\nccc\nddd\n", 2, '\\', {0}, true},
        PlanCase{"ClosedQuotesLetLinesCount", "\"a\"\"b\"\nccc\nddd\neee\n", 2, 0, {0, 11}, false},
        PlanCase{"UnterminatedQuoteWithoutLineBreak", "aaa\nbbb\nccc\n\"dd", 2, 0, {0, 8}, false},
        PlanCase{"EmptyInput", "", 4, 0, {0}, false}),
    [](const ::testing::TestParamInfo<PlanCase>& info) { return std::string(info.param.name); });

TEST(ChunkPlan, LastByteLineEndMakesAnEmptyFinalChunk) {
    const std::string text = "ab\ncd\n";
    const ChunkPlan plan = plan_chunks(text.data(), text.size(), 2, '"', 0);
    EXPECT_EQ(plan.chunk_starts, (std::vector<uint64_t>{0, 6}));
    EXPECT_EQ(plan.chunk_ends, (std::vector<uint64_t>{6, 6}));
}

TEST(ChunkPlan, LargeInputWithoutQuotesIsCutEvenly) {
    std::string text;
    for (int i = 0; i < 100000; ++i) text += "1234567,89\n";
    const ChunkPlan plan = plan_chunks(text.data(), text.size(), 8, '"', 0);
    ASSERT_EQ(plan.chunk_starts.size(), 8u);
    for (size_t k = 1; k < 8; ++k) {
        EXPECT_EQ(text[plan.chunk_starts[k] - 1], '\n');
        // Each cut lands on the line end after its target, which moves on from the cut.
        EXPECT_NEAR(static_cast<double>(plan.chunk_starts[k]), k * text.size() / 8.0, 11.0 * k);
    }
}

}  // namespace
}  // namespace quarn

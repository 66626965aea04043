#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/chunk_plan.hpp"
#include "record_model.hpp"

namespace quarn {
namespace {

struct PlanCase {
    const char* name;
    std::string text;
    unsigned threads;
    uint8_t escape;
    std::vector<uint64_t> starts;
};

RecordFormat lf_format(uint8_t escape = 0) { return make_record_format(',', '"', escape, false); }

class ChunkPlanCases : public ::testing::TestWithParam<PlanCase> {};

TEST_P(ChunkPlanCases, CutsOnLineEndsOutsideQuotes) {
    const PlanCase& c = GetParam();
    const ChunkPlan plan = plan_chunks(c.text.data(), c.text.size(), c.threads, lf_format(c.escape));
    EXPECT_EQ(plan.chunk_starts, c.starts);
    EXPECT_EQ(plan_chunks_serial(c.text.data(), c.text.size(), c.threads, lf_format(c.escape))
                  .chunk_starts,
              c.starts);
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
        PlanCase{"Plain", "aaa\nbbb\nccc\nddd\n", 2, 0, {0, 12}},
        PlanCase{"FourThreads", "aaa\nbbb\nccc\nddd\n", 4, 0, {0, 8, 16}},
        PlanCase{"OneThread", "aaa\nbbb\nccc\nddd\n", 1, 0, {0}},
        PlanCase{"OneLongLine", std::string(100, 'x'), 8, 0, {0}},
        PlanCase{"FewerLinesThanThreads", "aaaaaaaa\nbbbbbbbb", 8, 0, {0, 9}},
        // 21 bytes, target 10: the LF at 10 is inside the quoted field, so
        // the cut is after the record that holds it.
        PlanCase{"QuotedLineBreakAtTheTarget", "aaaa\nb,\"xx\nyz\"\nccc\nd\n", 2, 0, {0, 15}},
        PlanCase{"StrayQuoteIsAByte", "aaa\nbbb\nccc\nd\"x\ny\"\n", 2, 0, {0, 12}},
        PlanCase{"QuotedDelimitersAreFine", "\"a,a\"\nbbb\nccc\nddd\n", 2, 0, {0, 10}},
        PlanCase{"DoubledQuoteStaysInQuotes", "\"a\"\"\nb\"\nccc\nddd\n", 2, 0, {0, 12}},
        PlanCase{"EscapedQuoteStaysInQuotes", "\"a\\\"\nb\"\nccc\nddd\n", 2, '\\', {0, 12}},
        PlanCase{"EscapedLineEndStaysInQuotes", "\"a\\\nb\"\nccc\nddd\n", 2, '\\', {0, 11}},
        PlanCase{"ClosedQuotesLetLinesCount", "\"a\"\"b\"\nccc\nddd\neee\n", 2, 0, {0, 11}},
        PlanCase{"UnterminatedQuoteWithoutLineBreak", "aaa\nbbb\nccc\n\"dd", 2, 0, {0, 8}},
        PlanCase{"EmptyInput", "", 4, 0, {0}}),
    [](const ::testing::TestParamInfo<PlanCase>& info) { return std::string(info.param.name); });

TEST(ChunkPlan, LastByteLineEndMakesAnEmptyFinalChunk) {
    const std::string text = "ab\ncd\n";
    const ChunkPlan plan = plan_chunks(text.data(), text.size(), 2, lf_format());
    EXPECT_EQ(plan.chunk_starts, (std::vector<uint64_t>{0, 6}));
    EXPECT_EQ(plan.chunk_ends, (std::vector<uint64_t>{6, 6}));
}

TEST(ChunkPlan, LargeInputWithoutQuotesIsCutEvenly) {
    std::string text;
    for (int i = 0; i < 100000; ++i) text += "1234567,89\n";
    const ChunkPlan plan = plan_chunks(text.data(), text.size(), 8, lf_format());
    ASSERT_EQ(plan.chunk_starts.size(), 8u);
    for (size_t k = 1; k < 8; ++k) {
        EXPECT_EQ(text[plan.chunk_starts[k] - 1], '\n');
        // Each cut lands on the line end after its target, which moves on from the cut.
        EXPECT_NEAR(static_cast<double>(plan.chunk_starts[k]), k * text.size() / 8.0, 11.0 * k);
    }
}

// The plan by its definition, from the model's records: the first record end
// at or after each target, the next target that far past the cut.
std::vector<uint64_t> model_starts(const std::string& text, unsigned threads,
                                   const RecordFormat& f) {
    const uint64_t n = text.size();
    if (n == 0 || threads <= 1) return {0};
    const uint64_t s = n < threads ? 1 : n / threads;
    std::vector<uint64_t> starts{0};
    uint64_t target = s;
    const size_t first = text.size() > 2 && text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    for (const model::Record& r : model::records(text, first, f.delimiter, f.quote, f.escape,
                                                 f.cr_ends_records)) {
        if (r.terminated && r.next - 1 >= target && starts.size() < threads) {
            starts.push_back(r.next);
            target = r.next + s;
        }
    }
    return starts;
}

TEST(ChunkPlan, ParallelPlanEqualsTheSerialWalkOnQuotedLineBreaks) {
    // Records with quoted line breaks, stray quotes inside unquoted fields and
    // doubled quotes, cut for every thread count: the shares begin at every
    // kind of byte, inside and outside quotes.
    std::mt19937 rng(77);
    const std::vector<std::string> pieces = {"ab", "12\" pipe", "\"x\ny\"", "\"q\"\"r\"",
                                             "\"\n\n\"", "c\"d", "\"long\nquoted\ntext\"", ""};
    for (const model::Dialect d : model::dialects()) {
        const bool cr = d.cr_ends_records;
        const RecordFormat format = make_record_format(',', '"', d.escape, cr);
        for (int round = 0; round < 60; ++round) {
            std::string text;
            const int records = 1 + static_cast<int>(rng() % 30);
            for (int r = 0; r < records; ++r) {
                const int fields = 1 + static_cast<int>(rng() % 3);
                for (int f = 0; f < fields; ++f) {
                    if (f > 0) text += ',';
                    text += pieces[rng() % pieces.size()];
                }
                text += cr && rng() % 2 ? "\r" : (rng() % 3 == 0 ? "\r\n" : "\n");
            }
            for (unsigned threads = 2; threads <= 8; ++threads) {
                const ChunkPlan parallel = plan_chunks(text.data(), text.size(), threads, format);
                const ChunkPlan serial = plan_chunks_serial(text.data(), text.size(), threads, format);
                EXPECT_EQ(parallel.chunk_starts, serial.chunk_starts) << testing::PrintToString(text);
                EXPECT_EQ(parallel.chunk_ends, serial.chunk_ends);
                EXPECT_EQ(serial.chunk_starts, model_starts(text, threads, format))
                    << testing::PrintToString(text);
            }
        }
    }
}

TEST(ChunkPlan, ParallelPlanEqualsTheSerialWalkOnRandomBytes) {
    for (const model::RandomCase& c : model::random_cases(99, 80, 64)) {
        const RecordFormat format =
            make_record_format(',', '"', c.dialect.escape, c.dialect.cr_ends_records);
        for (unsigned threads = 2; threads <= 8; ++threads) {
            EXPECT_EQ(plan_chunks(c.text.data(), c.text.size(), threads, format).chunk_starts,
                      model_starts(c.text, threads, format))
                << testing::PrintToString(c.text) << " threads " << threads;
        }
    }
}

TEST(ChunkPlan, LargeFileWithQuotedLineBreaksIsCutForEveryThread) {
    std::string text;
    for (int i = 0; i < 50000; ++i) {
        text += std::to_string(i) + (i % 100 == 7 ? ",\"two\nlines\"\n" : ",12\" pipe\n");
    }
    const RecordFormat format = lf_format();
    const ChunkPlan plan = plan_chunks(text.data(), text.size(), 8, format);
    EXPECT_EQ(plan.chunk_starts.size(), 8u);
    EXPECT_EQ(plan.chunk_starts, plan_chunks_serial(text.data(), text.size(), 8, format).chunk_starts);
}

TEST(ChunkPlan, IrregularFormatsArePlannedByTheSerialWalk) {
    // A quote byte that is also the line end: states after a line end are
    // not two, so the plan walks from the start.
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "ab,c\n";
    const RecordFormat format = make_record_format(',', '\n', 0, false);
    EXPECT_EQ(plan_chunks(text.data(), text.size(), 4, format).chunk_starts,
              plan_chunks_serial(text.data(), text.size(), 4, format).chunk_starts);
}

}  // namespace
}  // namespace quarn

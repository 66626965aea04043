// The parallel Arrow profiler: the same profile on any thread count, the one
// profiler's counts and extremes, every batch released exactly once, and the
// failure of the earliest failed batch.
#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "arrow/arrow_profiler.hpp"
#include "arrow_test_batch.hpp"
#include "driver/parallel_arrow_profiler.hpp"
#include "results/json_report.hpp"

namespace quarn {
namespace {

using testing::bytes_of;
using testing::plain_column;
using testing::TestBatch;
using testing::TestColumn;

// Batch k of a stream: k % 5 rows (empty batches included) of an integer, a
// float and a text column whose values depend on k and the row.
std::unique_ptr<TestBatch> stream_batch(int k, const std::string& int_name = "i",
                                        const std::string& float_format = "g") {
    // Batches 0, 5, 10 and so on have no rows; each run of five batches holds 0 + 1 + 2 + 3 + 4 =
    // 10 rows, so 200 batches give 400.
    const int rows = k % 5;
    std::vector<int64_t> ints;
    std::vector<double> floats;
    // Arrow text columns carry one more offset than rows, so even an empty batch needs the leading
    // 0.
    std::vector<int32_t> offsets{0};
    std::vector<char> chars;
    for (int r = 0; r < rows; ++r) {
        // Values run from -7 to 15, so both signs occur. For k = 4, r = 3: 148 + 33 = 181, 181 %
        // 23 = 20, and 20 - 7 = 13.
        ints.push_back((k * 37 + r * 11) % 23 - 7);
        // Multiples of 0.25 are exact in binary, so the inputs themselves add no rounding.
        floats.push_back((k * 13 + r) * 0.25 - 3.0);
        // At most nine distinct texts, t0 to t8, so values repeat across batches and the distinct
        // sets of different segments overlap when merged.
        const std::string text = "t" + std::to_string((k + r) % 9);
        chars.insert(chars.end(), text.begin(), text.end());
        offsets.push_back(static_cast<int32_t>(chars.size()));
    }
    // Buffers follow Arrow's order for text: validity, offsets, characters. The empty validity
    // buffer goes with a column that has no nulls.
    TestColumn text{"s", "u", {{}, bytes_of(offsets), bytes_of(chars)}};
    // A format other than "g" serves only to clash with the other batches; the column keeps its
    // name, so the format is the sole difference.
    TestColumn floats_column = float_format == "g" ? plain_column<double>("f", "g", floats)
                                                   : plain_column<int64_t>("f", float_format, ints);
    return std::make_unique<TestBatch>(rows, std::vector<TestColumn>{
                                                 plain_column<int64_t>(int_name, "l", ints), floats_column, text});
}

// The release callbacks find their batch through a raw pointer in private_data, so each batch is
// held by unique_ptr and keeps its address while the vector grows.
std::vector<std::unique_ptr<TestBatch>> stream(int count) {
    std::vector<std::unique_ptr<TestBatch>> batches;
    for (int k = 0; k < count; ++k) batches.push_back(stream_batch(k));
    return batches;
}

// The batches are taken by reference because they own the buffers the workers read and the release
// counters that callers check afterwards. The profiler is destroyed on return, before those
// checks.
DatasetProfile profile_in_parallel(std::vector<std::unique_ptr<TestBatch>>& batches, unsigned threads,
                                   int64_t segment_rows) {
    ParallelArrowProfiler p("t", NullWords{false, {}, 0}, threads, segment_rows);
    for (auto& b : batches) p.consume_batch(&b->schema, &b->array);
    return p.finalize();
}

// What a column publishes that no split may change.
auto exact_fields(const ColumnProfile& c) {
    // Mean and standard deviation are left out: floating-point sums depend on how rows are
    // grouped, so they are compared with a tolerance instead.
    return std::make_tuple(c.type_str, c.null_count, c.valid_count, c.val_min, c.val_max, c.exact_int_min,
                           c.exact_int_max, c.exact_int_sum, c.unique_exact, c.unique_approx, c.top_values,
                           c.min_str_len, c.max_str_len, c.mean_str_len);
}

// A count of 0 would be a leak and 2 a double release. Array and schema are counted apart because
// each has its own callback.
void expect_released_once(const std::vector<std::unique_ptr<TestBatch>>& batches) {
    for (size_t k = 0; k < batches.size(); ++k) {
        EXPECT_EQ(batches[k]->array_releases, 1) << "batch " << k;
        EXPECT_EQ(batches[k]->schema_releases, 1) << "batch " << k;
    }
}

// Whole JSON reports are compared as text, so even the last printed digit of a float must match.
// That requires segment boundaries and merge order to be independent of the thread count; each
// segment size gets its own one-thread reference.
TEST(ParallelArrowProfiler, GivesTheSameProfileOnAnyThreadCount) {
    for (const int64_t segment_rows : {int64_t{1}, int64_t{7}, kSegmentRows}) {
        auto one = stream(200);
        const std::string expected = to_json(profile_in_parallel(one, 1, segment_rows));
        for (const unsigned threads : {2u, 3u, 8u}) {
            // A fresh stream is needed for every run, since consuming a batch moves its structures
            // out and leaves them marked as released.
            auto batches = stream(200);
            EXPECT_EQ(to_json(profile_in_parallel(batches, threads, segment_rows)), expected)
                << threads << " threads, segments of " << segment_rows << " rows";
            expect_released_once(batches);
        }
    }
}

// The reference reads all 600 rows in one profiler, while segments of 3 rows force many merges on
// the parallel side.
TEST(ParallelArrowProfiler, CountsExtremesAndSetsEqualOneProfilersOverManySegments) {
    auto one = stream(300);
    ArrowProfiler single("t", 0, true);
    for (auto& b : one) single.consume_batch(&b->schema, &b->array);
    const DatasetProfile expected = single.finalize();
    auto batches = stream(300);
    const DatasetProfile got = profile_in_parallel(batches, 4, 3);
    ASSERT_EQ(got.num_rows, expected.num_rows);
    ASSERT_EQ(got.columns.size(), expected.columns.size());
    for (size_t c = 0; c < got.columns.size(); ++c) {
        const ColumnProfile& g = got.columns[c];
        const ColumnProfile& e = expected.columns[c];
        EXPECT_EQ(exact_fields(g), exact_fields(e)) << g.name;
        // The tolerance is relative with a floor: a mean of 9 allows 1e-11, and a mean near 0
        // still allows 1e-12.
        EXPECT_NEAR(g.mean, e.mean, 1e-12 * (1.0 + std::abs(e.mean)));
        EXPECT_NEAR(g.stddev, e.stddev, 1e-12 * (1.0 + std::abs(e.stddev)));
    }
    ASSERT_EQ(got.correlations.size(), expected.correlations.size());
    for (size_t k = 0; k < got.correlations.size(); ++k) {
        EXPECT_EQ(got.correlations[k].col_a, expected.correlations[k].col_a);
        EXPECT_EQ(got.correlations[k].col_b, expected.correlations[k].col_b);
        EXPECT_NEAR(got.correlations[k].r, expected.correlations[k].r, 1e-12);
    }
}

TEST(ParallelArrowProfiler, FailureOfTheEarliestFailedBatchIsReportedAndEveryBatchReleased) {
    std::vector<std::unique_ptr<TestBatch>> batches = stream(40);
    // Batches 13 and 27 hold 3 and 2 rows, so neither is empty. With four threads batch 27 may
    // fail first, yet the error of batch 13 must be the one reported.
    batches[13] = stream_batch(13, "renamed");      // a schema mismatch at column 0
    batches[27] = stream_batch(27, "i", "tdD");     // a format mismatch at column 1, later
    for (const unsigned threads : {1u, 4u}) {
        // The same batches serve both thread counts, so the counters start again from zero.
        for (auto& b : batches) b->array_releases = b->schema_releases = 0;
        for (auto& b : batches) {
            // The previous pass left the release pointers null, so they are set again before
            // reuse. The callback gets the profiler's moved copy, not the batch's own structure,
            // and so reaches the counter through private_data. Clearing release marks the
            // structure as released, as the Arrow C data interface requires.
            b->schema.release = [](ArrowSchema* s) {
                ++static_cast<TestBatch*>(s->private_data)->schema_releases;
                s->release = nullptr;
            };
            b->array.release = [](ArrowArray* a) {
                ++static_cast<TestBatch*>(a->private_data)->array_releases;
                a->release = nullptr;
            };
        }
        std::string message;
        {
            // The inner scope destroys the profiler before the counters are read, so releases made
            // by its destructor are included.
            ParallelArrowProfiler p("t", NullWords{false, {}, 0}, threads, 1);
            try {
                // The failure may surface in a later consume_batch or only in finalize, depending
                // on timing, so both are inside the try.
                for (auto& b : batches) p.consume_batch(&b->schema, &b->array);
                (void)p.finalize();
            } catch (const std::runtime_error& e) {
                message = e.what();
            }
        }
        EXPECT_NE(message.find("schema mismatch at column 0"), std::string::npos) << message;
        EXPECT_NE(message.find("got name='renamed'"), std::string::npos) << message;
        // Batches handed over are released once; the rest stayed with the caller.
        for (auto& b : batches) {
            // Once consume_batch throws, the loop ends and later batches are never handed over;
            // their count stays 0, so only an upper limit holds for all.
            EXPECT_LE(b->array_releases, 1);
            EXPECT_EQ(b->array_releases, b->schema_releases);
        }
        // The reported error came from reading this batch, so it was certainly taken and must have
        // been released.
        EXPECT_EQ(batches[13]->array_releases, 1);
    }
}

TEST(ParallelArrowProfiler, CloseReleasesTheBatchesNotRead) {
    auto batches = stream(500);
    {
        ParallelArrowProfiler p("t", NullWords{false, {}, 0}, 2, 1);
        for (auto& b : batches) p.consume_batch(&b->schema, &b->array);
        // Closing right after the last hand-over leaves the workers little time, so batches may
        // still be queued. Those must be released without being read.
        p.close();
        EXPECT_FALSE(p.running());
        EXPECT_THROW(p.consume_batch(&batches[0]->schema, &batches[0]->array), std::runtime_error);
    }
    // Checked after the destructor has run, which must not release again what close already did.
    expect_released_once(batches);
}

TEST(ParallelArrowProfiler, RefusesBeforeTakingAsTheOneProfilerDoes) {
    auto batches = stream(3);
    ParallelArrowProfiler p("t", NullWords{false, {}, 0}, 2);
    EXPECT_THROW(p.consume_batch(nullptr, &batches[0]->array), std::runtime_error);
    auto release = batches[1]->array.release;
    // Only the array loses its callback; the schema remains valid. The refusal must come before
    // either is taken, so the schema is not released on the caller's behalf.
    batches[1]->array.release = nullptr;
    try {
        p.consume_batch(&batches[1]->schema, &batches[1]->array);
        ADD_FAILURE() << "a batch without release callback was taken";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("Arrow array has null release callback"), std::string::npos);
    }
    EXPECT_EQ(batches[1]->schema_releases, 0);
    // Puts the callback back so that the batch is complete again, as it was before the refused
    // call.
    batches[1]->array.release = release;
    p.consume_batch(&batches[2]->schema, &batches[2]->array);
    // Moved out: the caller's structures read as released.
    EXPECT_EQ(batches[2]->array.release, nullptr);
    EXPECT_EQ(batches[2]->schema.release, nullptr);
    // Only batch 2 was accepted, and it has 2 % 5 = 2 rows. The second call shows that finalize
    // can be repeated with the same result.
    EXPECT_EQ(p.finalize().num_rows, 2);
    EXPECT_EQ(p.finalize().num_rows, 2);
    try {
        p.consume_batch(&batches[0]->schema, &batches[0]->array);
        ADD_FAILURE() << "a batch was taken after finalize";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "[quarn] Cannot consume batch after profiler is finalized");
    }
    // Batch 0 was offered twice, with a null schema and after finalize; both refusals leave its
    // ownership with the caller.
    EXPECT_EQ(batches[0]->array_releases, 0);
}

// Without a batch there is no schema to learn columns from, so finalize returns zero columns and
// rows instead of throwing.
TEST(ParallelArrowProfiler, WithoutBatchesGivesAnEmptyProfile) {
    ParallelArrowProfiler p("t", NullWords{false, {}, 0}, 3);
    const DatasetProfile profile = p.finalize();
    EXPECT_EQ(profile.num_cols, 0);
    EXPECT_EQ(profile.num_rows, 0);
}

}  // namespace
}  // namespace quarn

// The Arrow decoder reads aligned 64-bit buffers where they lie and copies
// the others: both roads give the same profile, block boundaries included.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "arrow/arrow_profiler.hpp"
#include "arrow/column_decoder.hpp"
#include "arrow_test_batch.hpp"
#include "results/json_report.hpp"

namespace quarn {
namespace {

using testing::bitmap;
using testing::bytes_of;
using testing::TestBatch;
using testing::TestColumn;

constexpr int64_t kRows = 2 * static_cast<int64_t>(BLOCK_ROWS) + 37;
constexpr int64_t kOffset = 5;  // the first row at bit 5 of the validity bitmap

// A column of kOffset + kRows elements of T with every third element null.
template <typename T, typename Make>
TestColumn column_of(const std::string& name, const std::string& format, Make make) {
    std::vector<T> values;
    std::vector<bool> valid;
    for (int64_t k = 0; k < kOffset + kRows; ++k) {
        values.push_back(make(k));
        valid.push_back(k % 3 != 0);
    }
    TestColumn c{name, format, {bitmap(valid), bytes_of(values)}};
    c.offset = kOffset;
    c.null_count = -1;
    return c;
}

std::vector<TestColumn> columns() {
    const double inf = std::numeric_limits<double>::infinity();
    return {
        column_of<int64_t>("l", "l", [](int64_t k) { return k * 7919 % 10007 - 5000; }),
        column_of<double>("g", "g", [inf](int64_t k) { return k % 101 == 0 ? inf : std::sin(double(k)) * 1e3; }),
        column_of<uint64_t>("L", "L", [](int64_t k) { return k % 5 == 0 ? ~uint64_t{0} - uint64_t(k) : uint64_t(k); }),
        column_of<int32_t>("ts", "tdD", [](int64_t k) { return int32_t(18000 + k % 400); }),
    };
}

// The JSON report and the moments of every column, as exact texts.
std::string profile_of(TestBatch& batch) {
    ArrowProfiler p("t", kRows);
    p.consume_batch(&batch.schema, &batch.array);
    const DatasetProfile profile = p.finalize();
    std::string out = to_json(profile);
    for (const ColumnProfile& c : profile.columns) {
        char line[200];
        std::snprintf(line, sizeof line, "%a %a %a %a %a\n", c.mean, c.variance, c.skewness, c.kurtosis,
                      c.mean_str_len);
        out += line;
    }
    return out;
}

TEST(ArrowBlocks, BuffersOffTheirAlignmentAreCopiedAndReadTheSame) {
    TestBatch aligned(kRows, columns());
    const std::string expected = profile_of(aligned);

    TestBatch shifted(kRows, columns());
    // Every value buffer moved one byte past an aligned address.
    const size_t widths[] = {8, 8, 8, 4};
    std::vector<std::vector<uint8_t>> moved;
    for (int64_t i = 0; i < shifted.array.n_children; ++i) {
        ArrowArray& child = *shifted.array.children[i];
        const auto* source = static_cast<const uint8_t*>(child.buffers[1]);
        const size_t bytes = static_cast<size_t>(kOffset + kRows) * widths[i];
        moved.emplace_back(bytes + 1);
        std::memcpy(moved.back().data() + 1, source, bytes);
        child.buffers[1] = moved.back().data() + 1;
        ASSERT_NE(reinterpret_cast<uintptr_t>(child.buffers[1]) % widths[i], 0u);
    }
    EXPECT_EQ(profile_of(shifted), expected);
}

}  // namespace
}  // namespace quarn

// The entry checks of the formats found through views, sizes and fixed
// widths: a batch that lies about where its values are is refused with one
// clear error, released once, and changes nothing.
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "arrow/arrow_profiler.hpp"
#include "arrow_test_batch.hpp"

namespace quarn {
namespace {

using testing::bitmap;
using testing::bytes_of;
using testing::TestBatch;
using testing::TestColumn;

// A 16-byte view: inline for up to 12 bytes, else a prefix, buffer and offset.
std::vector<uint8_t> view_of(int32_t length, int32_t buffer = 0, int32_t offset = 0) {
    std::vector<uint8_t> v(16, 0);
    std::memcpy(v.data(), &length, 4);
    // Lengths up to 12, negative ones included since the comparison is signed, leave bytes 4 to 15
    // zero and ignore `buffer` and `offset`. For longer ones the four prefix bytes at 4 stay zero
    // too.
    if (length > 12) {
        std::memcpy(v.data() + 8, &buffer, 4);
        std::memcpy(v.data() + 12, &offset, 4);
    }
    return v;
}

std::vector<uint8_t> two_views(std::vector<uint8_t> first, const std::vector<uint8_t>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// A view column of two rows: the views, one data buffer of `size` bytes and its size.
TestColumn views_column(const char* format, std::vector<uint8_t> first, std::vector<uint8_t> second,
                        int64_t size, std::vector<uint8_t> validity = {}) {
    // Buffers follow the Arrow order for views: validity, views, data, then the 64-bit sizes of
    // the data buffers. An empty vector stands for an absent buffer, so the data buffer gets one
    // byte more than the declared `size`: with size 0 it is still present, and only the sizes
    // buffer tells where it ends.
    return TestColumn{"v", format, {validity, two_views(first, second),
                                    std::vector<uint8_t>(static_cast<size_t>(size) + 1, 'x'),
                                    bytes_of<int64_t>({size})}};
}

struct CheckCase {
    const char* label;
    TestColumn column;
    // The text after the prefix that names the column; the test adds that prefix itself.
    const char* message;  // empty: accepted
};

std::vector<CheckCase> cases() {
    // Some rows sit on either side of a limit: 20 bytes at offset 10 end at 30, the size of the
    // buffer, and pass, while offset 11 ends at 31 and is refused. Messages about a view or list
    // view name its row, so the bad value is in row 0 in some cases and in row 1 in others.
    return {
        {"inline views", views_column("vu", view_of(3), view_of(12), 0), ""},
        {"view within its buffer", views_column("vz", view_of(3), view_of(20, 0, 10), 30), ""},
        {"negative view length", views_column("vu", view_of(3), view_of(-7), 30),
         "view at row 1 has a negative length (-7)"},
        {"view names buffer 1 of 1", views_column("vu", view_of(20, 1, 0), view_of(1), 30),
         "view at row 0 names data buffer 1 of 1"},
        {"view past its buffer", views_column("vz", view_of(1), view_of(20, 0, 11), 30),
         "view at row 1 ends past data buffer 0 of 30 bytes (offset 11 + length 20)"},
        {"view at a negative offset", views_column("vu", view_of(20, 0, -1), view_of(1), 30),
         "view at row 0 has a negative offset (-1)"},
        {"null row with any view", views_column("vu", view_of(-5, 9, -9), view_of(2), 0, bitmap({false, true})), ""},
        {"null data buffer", TestColumn{"v", "vu", {{}, two_views(view_of(1), view_of(20)), {}, bytes_of<int64_t>({30})}},
         "data buffer 0 is null"},  // found at row 1
        {"no buffer sizes", TestColumn{"v", "vu", {{}, two_views(view_of(20), view_of(1)), std::vector<uint8_t>(30, 'x'), {}}},
         "the sizes of the data buffers are absent"},
        {"list view sizes", TestColumn{"v", "+vl", {{}, bytes_of<int32_t>({0, 5}), bytes_of<int32_t>({5, 0})}}, ""},
        {"negative list view size",
         TestColumn{"v", "+vL", {{}, bytes_of<int64_t>({0, 5}), bytes_of<int64_t>({5, -2})}},
         "list view at row 1 has a negative size (-2)"},
        {"negative list view offset",
         TestColumn{"v", "+vl", {{}, bytes_of<int32_t>({-3, 5}), bytes_of<int32_t>({1, 1})}},
         "list view at row 0 has a negative offset (-3)"},
        {"fixed-size binary", TestColumn{"v", "w:3", {{}, bytes_of<char>({'a', 'b', 'c', 'd', 'e', 'f'})}}, ""},
        {"fixed-size list without its child", TestColumn{"v", "+w:4", {{}}}, ""},
    };
}

TEST(ArrowChecks, ViewsAndSizesAreCheckedBeforeAnythingIsRead) {
    for (CheckCase& c : cases()) {
        SCOPED_TRACE(c.label);
        TestBatch batch(2, {c.column});
        ArrowProfiler p("t", 2);
        const std::string expected = c.message;
        try {
            p.consume_batch(&batch.schema, &batch.array);
            // A case that should be refused has a non-empty message, so getting here with one
            // fails the test.
            EXPECT_EQ(expected, "") << "accepted";
            // Null rows count in the total as well, so it is 2 for the accepted case with a
            // validity bitmap too.
            EXPECT_EQ(p.state.columns[0].counts.total, 2);
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "[quarn] Malformed Arrow batch: column 0 ('v'): " + expected);
            EXPECT_FALSE(p.schema_initialized);  // a refused first batch leaves the profiler new
        }
        // Outside the try block, so the release counts are checked after both outcomes.
        EXPECT_EQ(batch.array_releases, 1);
        EXPECT_EQ(batch.schema_releases, 1);
    }
}

TEST(ArrowChecks, FixedSizesPastTheAddressableRangeAreRefused) {
    // The width alone is a legal size, so the refusal comes from the product: 2^31 skipped
    // elements plus 2 rows make 2147483650, which times 2^30 is 2^61 + 2^31 bytes, or more than
    // 2^64 bits. Only 8 bytes back the column, so the check must come before any value is read.
    TestColumn column{"v", "w:1073741824", {{}, std::vector<uint8_t>(8, 0)}};
    column.offset = int64_t{1} << 31;
    TestBatch batch(2, {column});
    ArrowProfiler p("t", 2);
    try {
        p.consume_batch(&batch.schema, &batch.array);
        ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "[quarn] Malformed Arrow batch: column 0 ('v'): 2147483650 elements of "
                                         "fixed size 1073741824 overflow the addressable range");
    }
    EXPECT_EQ(batch.array_releases, 1);
}

}  // namespace
}  // namespace quarn

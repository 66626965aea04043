// The table of chunk results: every entry owns its cache lines.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "text_input/worker_result.hpp"

namespace quarn {
namespace {

constexpr uintptr_t kLinePair = 128;  // two cache lines, as the adjacent-line prefetcher moves them

TEST(WorkerResultTable, EveryEntryStartsAndEndsOnALinePairWhateverTheHeapDidBefore) {
    // Allocations of odd sizes first, so that a table without the alignment
    // would start at varying offsets.
    std::vector<std::vector<char>> before;
    for (size_t chunks = 1; chunks <= 8; ++chunks) {
        before.emplace_back(chunks * 24 + 8);
        std::vector<WorkerResult> table(chunks);
        for (const WorkerResult& entry : table) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(&entry) % kLinePair, 0u) << chunks << " chunks";
        }
        EXPECT_EQ(sizeof(WorkerResult) % kLinePair, 0u);
    }
}

}  // namespace
}  // namespace quarn

// The exact distinct values of one column, as DistinctValues::finalize
// produces them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quarn {

struct DistinctListing {
    bool available = false;            // false: a set overflowed or the type is not listed
    int64_t exact_count = -1;          // number of distinct values; -1 when not available
    std::vector<std::string> values;   // the first values as texts, ascending byte-wise; empty when not available
};

}  // namespace quarn

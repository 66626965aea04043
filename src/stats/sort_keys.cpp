#include "stats/sort_keys.hpp"

#include <algorithm>

#include <hwy/contrib/sort/vqsort.h>

namespace quarn {

void sort_keys(uint64_t* keys, size_t n) {
    // PERF NOTE: the numbers of a column kept in order (times, running ids)
    // come in order: one pass to check costs less than sorting them.
    if (std::is_sorted(keys, keys + n)) return;
    // The sorter holds its scratch; one for each thread, made on first use.
    thread_local const hwy::Sorter sorter;
    sorter(keys, n, hwy::SortAscending());
}

}  // namespace quarn

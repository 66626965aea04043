// Sorting runs of 64-bit keys, the hot step of the sketches past the exact
// counts. Highway's vectorized quicksort (Debian: libhwy-dev) picks the
// widest instructions the processor has at run time; a total order of
// integers has one sorted result, so every machine gets the same run.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace quarn {

void sort_keys(uint64_t* keys, size_t n);

// Sorts [first, last) unless it is in order already, as the values of a set
// read back from a stored state come: one pass to check costs less than
// sorting them again.
template <typename It, typename Less = std::less<>>
void sort_unless_sorted(It first, It last, Less less = {}) {
    if (!std::is_sorted(first, last, less)) std::sort(first, last, less);
}

}  // namespace quarn

// Sorting runs of 64-bit keys, the hot step of the sketches past the exact
// counts. Highway's vectorized quicksort (Debian: libhwy-dev) picks the
// widest instructions the processor has at run time; a total order of
// integers has one sorted result, so every machine gets the same run.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarn {

void sort_keys(uint64_t* keys, size_t n);

}  // namespace quarn

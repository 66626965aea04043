// The clock and the timing line of a build.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarn {

// The system wall clock in nanoseconds.
[[nodiscard]] int64_t now_ns();

// Writes the build's timing line to standard error when QUARN_VERBOSE is defined.
void report_timing(size_t chunks, double chunk_ms, double merge_ms);

}  // namespace quarn

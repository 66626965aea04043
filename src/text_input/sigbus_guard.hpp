// Reads through a file mapping that survive the file shrinking under them.
//
// A mapped page past the end of a file that was truncated after mapping
// raises SIGBUS on access, which would end the interpreter. A registered
// range is guarded instead: the handler puts a page of zeros over the
// faulting page, marks the range as faulted and lets the read go on, so every
// reader (any thread) finishes normally, and the owner then refuses the whole
// result. No jump crosses C++ frames, so no destructor is skipped.
//
// The handler is installed once per process, at the first registration, and
// chained: a SIGBUS outside every registered range goes to the handler that
// was installed before (for the default action: the process ends as it
// would have without this guard).
#pragma once

#include <cstddef>

namespace quarn {

// Registers [begin, begin + size); returns its slot, or -1 when every slot is
// taken (the range is then unguarded, as before). Thread-safe.
[[nodiscard]] int guard_mapping(const void* begin, size_t size) noexcept;

// True when a read in the range of `slot` faulted since it was registered.
[[nodiscard]] bool mapping_faulted(int slot) noexcept;

// Frees the slot; call before the range is unmapped. -1 is ignored.
void unguard_mapping(int slot) noexcept;

}  // namespace quarn

// Turning the merged chunk state of a build into the published profile.
#pragma once

#include <cstdint>
#include <string>

#include "results/records.hpp"
#include "text_input/worker_result.hpp"

namespace quarn {

struct AssemblyInputs {
    int64_t rows = 0;            // data rows of all chunks
    bool is_sampled = false;     // the build's is_sampled argument
    bool correlate = false;      // the build's correlate argument
    bool skip_pairs = false;     // pair statistics were not kept
    double scan_time_ms = 0.0;   // chunk time + merge time
};

// One ColumnProfile per column of the merged, finalized entry 0, the
// correlation step and the dataset totals.
[[nodiscard]] DatasetProfile assemble_dataset(const std::string& path, const WorkerResult& merged,
                                              const AssemblyInputs& inputs);

}  // namespace quarn

// One profiling job of a delimited text file.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

#include "common/profile_options.hpp"
#include "profile/profile_state.hpp"
#include "results/records.hpp"

namespace quarn {

// Bytes of the file read so far, shared with whoever watches a build.
struct ProgressCounter {
    std::atomic<uint64_t> bytes_done{0};  // advanced by the chunk tasks, relaxed
};

struct TextFile;

class ProfileBuilder {
public:
    std::string path;                        // the file as passed by the caller, UTF-8
    ProfileOptions options;                  // copied in at construction
    ProgressCounter* counter = nullptr;      // advanced while the chunks are read; may be null

    ProfileBuilder(std::string path_, ProfileOptions options_)
        : path(std::move(path_)), options(std::move(options_)) {}

    // Profiles the whole file. Throws std::runtime_error with the build's
    // message on any failure; never returns statistics of part of the input.
    [[nodiscard]] DatasetProfile build(bool is_sampled, int64_t sample_size, bool correlate);

    // The same build up to its last step: the merged state of the whole
    // file, which build() finalizes.
    [[nodiscard]] ProfileState build_state(bool is_sampled, int64_t sample_size, bool correlate);

private:
    // The build once the file is open, probed and mapped.
    ProfileState build_open(const TextFile& text, int64_t start_ns, bool is_sampled, int64_t sample_size,
                            bool correlate);
};

}  // namespace quarn

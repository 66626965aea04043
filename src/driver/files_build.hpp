// Many delimited text files profiled as one table: their rows follow each
// other in the order the files are given.
//
// Contract:
// - Every file is opened and its header read before any rows are: the files
//   must have the same columns (names and order), or the build fails naming
//   the file and the columns that differ. With union_by_name the table has
//   the columns of all files instead, in order of first appearance (a name
//   repeated within a file pairs with the same repeat in the others); a
//   file's rows, and its records of the wrong width, are null cells in the
//   columns it lacks (align_columns, the union a ProfileState merge makes too).
// - Files of no bytes hold no rows and no header and are passed over; when
//   every file is empty the build fails as an empty file does.
// - The column types are sampled from the first records of the table as one
//   file's are (the first files, until the sample is full); the same options
//   (delimiter, quote, escape, null words) read every file.
// - Each file is read in parallel chunks like a single file, and the chunks'
//   states merge in file and chunk order into one table state, which holds
//   one table's budget for its exact sets. So the profile of the files equals
//   the profile of one file of their rows, except for what depends on the
//   chunk plan (the sample behind the histogram, a frozen exact sum).
// - A sample (is_sampled) takes about sample_size / files rows of each file,
//   spread over its chunks.
// - The profile's file_path is the first file's path; the caller names the
//   table.
// - text_files_state is the same build up to its last step: the merged state
//   of all the files, which profile_text_files finalizes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/profile_options.hpp"
#include "driver/profile_builder.hpp"
#include "profile/profile_state.hpp"
#include "results/records.hpp"

namespace quarn {

struct TextFilesJob {
    std::vector<std::string> paths;    // in the order of their rows, at least one
    ProfileOptions options;            // how every file is read
    ProgressCounter* counter = nullptr;  // advanced as the files are read; may be null
    bool union_by_name = false;        // take the union of the files' columns by name
};

// Throws std::invalid_argument for an empty path list, std::runtime_error
// with the build's messages otherwise.
[[nodiscard]] DatasetProfile profile_text_files(const TextFilesJob& job, bool is_sampled, int64_t sample_size,
                                                bool correlate);
[[nodiscard]] ProfileState text_files_state(const TextFilesJob& job, bool is_sampled, int64_t sample_size,
                                            bool correlate);

}  // namespace quarn

// One delimited text file of a build: opened once, probed, mapped, and its
// chunks read in parallel into table states.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/profile_options.hpp"
#include "driver/profile_builder.hpp"
#include "text_input/mapped_file.hpp"
#include "text_input/open_file.hpp"
#include "text_input/worker_result.hpp"

namespace quarn {

struct TextFile {
    std::string path;                // as the caller named it
    OpenFile file;                   // the one descriptor every read goes through
    MappedFile mapping{""};          // the whole file, mapped through `file`
    std::vector<std::string> names;  // the column names
};

// Opens `path` (the open message when it is not a readable regular file),
// probes it and maps it into `out`, with its column names (from the header,
// or by the header-less rule). Throws std::runtime_error with the build's
// messages; a file without columns fails with "[quarn] No columns found in: "
// + path.
void open_text_file(const std::string& path, const ProfileOptions& options, TextFile& out);

// The same for a file already opened into out.file (out.path naming it).
void probe_text_file(const ProfileOptions& options, TextFile& out);

// How the chunks of a table's files are read, decided once for the table.
struct ChunkReading {
    const ProfileOptions* options = nullptr;
    const std::vector<int32_t>* type_hints = nullptr;  // one per column of the file
    bool skip_pairs = false;                           // keep no pair statistics
    int64_t sample_rows = 0;                           // rows of the file to read at most; <= 0: all
    ProgressCounter* counter = nullptr;                // advanced as the file is read; may be null
    size_t column_set_budget = SIZE_MAX;               // exact-set bytes of one column in this file
    // Per column of the file, the sets the rows before it gave up (see
    // ChunkTask::given_up_sets); null: none.
    const std::vector<uint8_t>* given_up_sets = nullptr;
};

// Plans the chunks of `text` and reads them on the calling thread's worker
// pool into as many new entries at the end of `table` (entries before them
// are left alone), in chunk order. Returns the chunk count. Throws
// std::runtime_error when the file changed meanwhile or a chunk failed (the
// first failed chunk's message), std::bad_alloc for lack of memory.
size_t read_file_chunks(const TextFile& text, const ChunkReading& how, std::vector<WorkerResult>& table);

// Many files of the same columns read as `runs` contiguous runs of whole
// files, one task per run on the calling thread's worker pool: each task
// opens its files one after the other (so no more than one per task is open
// at a time), checks that each still has the columns `names`, and reads every
// record of each into its run's entry, appended at the end of `table` in run
// order. The runs are cut where the files' bytes (`sizes`) come closest to an
// even share. A run's state is then that of one chunk of all its rows, so the
// table holds `runs` states however many files there are. `how` as for
// read_file_chunks, except that sample_rows and given_up_sets must be unset.
// Returns the run count; throws as read_file_chunks does, naming the file.
size_t read_file_runs(const std::vector<std::string>& paths, const std::vector<int64_t>& sizes,
                      const std::vector<std::string>& names, size_t runs, const ChunkReading& how,
                      std::vector<WorkerResult>& table);

// Runs `read`; a runtime error met while the file shrank is reported as the
// file having changed, whatever failed: that is the reason to give.
template <class Read>
auto reading_checked(const TextFile& text, Read&& read) -> decltype(read()) {
    try {
        return read();
    } catch (const std::runtime_error&) {
        if (text.file.shrunk_below(text.file.size)) throw std::runtime_error(changed_file_message(text.path));
        throw;
    }
}

}  // namespace quarn

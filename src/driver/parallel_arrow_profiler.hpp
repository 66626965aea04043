// Profiling a stream of Arrow record batches on worker threads: the caller
// hands the batches over in order, the workers read them, and the states of
// consecutive runs of batches merge in batch order.
//
// Contract:
// - consume_batch refuses a batch, leaving it with the caller, exactly as
//   ArrowProfiler::consume_batch does (finalized, null pointers, release
//   callbacks not set; the same messages). Past those checks the batch is
//   moved out of the caller's structures (their release callbacks cleared,
//   as the C Data Interface allows for base structures) and is released
//   exactly once, by a worker or when the profiler closes.
// - The first batch's structure is checked and the column layout fixed from
//   it on the calling thread; every batch is then checked and read on a
//   worker, by a copy of that profiler, with ArrowProfiler's checks and
//   messages.
// - Batches form segments: consecutive batches until a segment holds
//   segment_rows rows or kSegmentBatches batches. A segment is read by one
//   worker at a time, in order, into its own table state; the segments'
//   states merge in segment order. The segments depend on the batches only,
//   never on the thread count or on timing, so a stream gives the same
//   profile on any number of threads. Against one ArrowProfiler fed the same
//   batches: counts, extremes, exact values, listings and sketches are
//   equal; moments and correlations equal to rounding (a frozen exact sum
//   may differ, as for any split); the histogram is what the reservoir
//   samples of the segments give when merged in order.
// - The exact sets keep the byte budget of one ArrowProfiler: every segment
//   holds it while it is read, and merging does not add it up. A segment
//   keeps its sets up to its own limits even when another segment gave its
//   up: where a set gives up decides what the sketches past it see, so a
//   hint from another thread would make them depend on timing.
// - consume_batch blocks while more than `threads` batches wait and either
//   they hold threads + 1 segments' worth of rows or more than threads + 1
//   segments' worth of batches: memory stays bounded by a few batches per
//   thread.
// - A batch that fails on a worker fails the profile: no later batch is
//   read, and the next consume_batch or finalize throws the failure of the
//   earliest failed batch (the one a single ArrowProfiler would have
//   reported), once every batch before it has been read.
// - finalize waits for every batch, merges and returns the profile, whose
//   num_rows is the rows consumed; it runs once. close stops the workers,
//   releases every batch not read and joins the threads; the destructor
//   closes. After close only finalize's failure or a refusal remains.
// - The public calls may come from any thread; they are serialized. None
//   touches Python: the binding runs them with the interpreter lock released.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "arrow/arrow_profiler.hpp"
#include "common/null_words.hpp"
#include "profile/profile_state.hpp"
#include "profile/table_state.hpp"
#include "results/records.hpp"

namespace quarn {

// Rows of a segment, by default: four batches of the default 65536 rows.
constexpr int64_t kSegmentRows = int64_t{1} << 18;
// Batches of a segment at most, so that a stream of tiny batches still
// spreads over the threads.
constexpr int64_t kSegmentBatches = 64;

class ParallelArrowProfiler {
public:
    // threads 0: default_thread_count(). segment_rows below 1 counts as 1.
    ParallelArrowProfiler(std::string file_name, NullWords null_words, unsigned threads,
                          int64_t segment_rows = kSegmentRows);
    ParallelArrowProfiler(const ParallelArrowProfiler&) = delete;
    ParallelArrowProfiler& operator=(const ParallelArrowProfiler&) = delete;
    ~ParallelArrowProfiler();

    // Hands one batch over (see the contract). Throws std::runtime_error
    // (std::bad_alloc for lack of memory) with the message of a refusal or of
    // an earlier batch's failure.
    void consume_batch(ArrowSchema* schema, ArrowArray* array);

    // The profile of every batch consumed; throws the earliest failure.
    [[nodiscard]] DatasetProfile finalize();

    // Instead of finalize: the state of every batch consumed, which
    // finalizes into the profile finalize() would give. Ends the profiler
    // as finalize does (neither may follow); throws the earliest failure.
    [[nodiscard]] ProfileState profile_state();

    // Stops the workers and releases the batches not read; idempotent.
    void close() noexcept;

    // The profiler still runs threads (close has not run).
    [[nodiscard]] bool running() const noexcept { return !workers_.empty(); }

    [[nodiscard]] unsigned threads() const noexcept { return threads_; }

private:
    struct OwnedBatch;
    struct Segment;

    void work() noexcept;
    // Waits for every batch handed over, merges the segments and stops the
    // workers (finalize and profile_state); throws the earliest failure.
    void finish();
    // Takes a merged segment's state into merged_.
    void absorb(TableState& state);
    // Merges the oldest segments while they are complete; `lock` held on
    // entry and exit, released while a state merges.
    void merge_ready_segments(std::unique_lock<std::mutex>& lock);
    // Waits until no batch waits or is read and no merge runs.
    void wait_idle(std::unique_lock<std::mutex>& lock);
    [[nodiscard]] bool has_room() const noexcept;
    // Ends the workers, joins them and releases the batches not read.
    void stop_workers() noexcept;

    const std::string file_name_;
    const unsigned threads_;
    const int64_t segment_rows_;
    std::mutex calls_;                    // serializes the public calls

    // The caller's side (under calls_).
    ArrowProfiler template_;              // the layout from the first batch; copied into every segment
    SharedFormatWarnings warnings_;       // the segments' unsupported-format warnings
    int64_t open_rows_ = 0;               // rows handed to the newest segment
    int64_t open_batches_ = 0;            // batches handed to the newest segment
    int64_t next_batch_ = 0;              // index of the next batch handed over
    bool finalized_ = false;              // finalize or close ran; no more batches
    std::optional<DatasetProfile> result_; // what finalize returned

    // Shared with the workers (under mutex_).
    std::mutex mutex_;
    std::condition_variable work_ready_;  // a batch waits, or the workers stop
    std::condition_variable progress_;    // a batch was read or a segment merged
    std::deque<std::unique_ptr<Segment>> segments_;  // not yet merged, oldest first
    int64_t waiting_batches_ = 0;         // handed over and not yet read (or skipped)
    int64_t waiting_rows_ = 0;            // their rows
    bool merging_ = false;                // a worker merges a segment
    bool stopping_ = false;               // close: workers end
    int64_t failed_batch_ = INT64_MAX;    // index of the earliest failed batch
    std::exception_ptr failure_;          // its exception
    TableState merged_;                   // the merged segments' state
    bool merged_any_ = false;             // merged_ holds at least one segment

    std::vector<std::thread> workers_;
};

}  // namespace quarn

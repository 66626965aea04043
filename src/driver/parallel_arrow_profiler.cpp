#include "driver/parallel_arrow_profiler.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "arrow/batch_release.hpp"
#include "driver/worker_pool.hpp"
#include "profile/table_source.hpp"

namespace quarn {

namespace {

// Segment sizes beyond this many rows change nothing but would overflow the
// room check's products.
constexpr int64_t kMaxSegmentRows = int64_t{1} << 40;

}  // namespace

// A batch moved out of the caller's structures; released when destroyed,
// unless a profiler took it and released it already.
struct ParallelArrowProfiler::OwnedBatch {
    ArrowSchema schema{};
    ArrowArray array{};
    int64_t index = 0;  // position in the stream
    int64_t rows = 0;   // its length, for the room check (0 when negative)

    OwnedBatch() = default;
    OwnedBatch(const OwnedBatch&) = delete;
    OwnedBatch& operator=(const OwnedBatch&) = delete;
    ~OwnedBatch() { const BatchRelease release(&schema, &array); }
};

// Consecutive batches read into one state, by one worker at a time.
struct ParallelArrowProfiler::Segment {
    explicit Segment(const ArrowProfiler& layout, int64_t first) : profiler(layout), first_batch(first) {}

    ArrowProfiler profiler;                           // a copy of the layout; its state is the segment's
    int64_t first_batch;                              // index of its first batch
    std::deque<std::unique_ptr<OwnedBatch>> batches;  // handed over, not yet read
    bool closed = false;                              // no more batches come
    bool reading = false;                             // a worker reads one of its batches

    [[nodiscard]] bool complete() const noexcept { return closed && batches.empty() && !reading; }
};

ParallelArrowProfiler::ParallelArrowProfiler(std::string file_name, NullWords null_words, unsigned threads,
                                             int64_t segment_rows)
    : file_name_(std::move(file_name)),
      threads_(threads == 0 ? default_thread_count() : threads),
      segment_rows_(std::clamp<int64_t>(segment_rows, 1, kMaxSegmentRows)),
      template_(file_name_, 0, true) {
    template_.null_words = std::move(null_words);
    template_.shared_warnings = &warnings_;
    try {
        workers_.reserve(threads_);
        for (unsigned k = 0; k < threads_; ++k) workers_.emplace_back([this] { work(); });
    } catch (...) {
        stop_workers();
        throw;
    }
}

ParallelArrowProfiler::~ParallelArrowProfiler() { close(); }

bool ParallelArrowProfiler::has_room() const noexcept {
    if (waiting_batches_ <= static_cast<int64_t>(threads_)) return true;
    const int64_t segments = static_cast<int64_t>(threads_) + 1;
    return waiting_rows_ < segments * segment_rows_ && waiting_batches_ < segments * kSegmentBatches;
}

void ParallelArrowProfiler::consume_batch(ArrowSchema* schema, ArrowArray* array) {
    const std::lock_guard<std::mutex> call(calls_);
    check_handover(finalized_, schema, array);
    auto batch = std::make_unique<OwnedBatch>();
    // Moved: the caller's structures read as released from here on.
    batch->schema = *schema;
    schema->release = nullptr;
    batch->array = *array;
    array->release = nullptr;
    batch->index = next_batch_++;
    batch->rows = std::max<int64_t>(0, batch->array.length);
    if (!template_.schema_initialized) template_.prepare_layout(batch->schema, batch->array);
    // A new segment is copied from the layout before the workers' lock is taken.
    std::unique_ptr<Segment> fresh;
    if (open_batches_ == 0) fresh = std::make_unique<Segment>(template_, batch->index);

    std::unique_lock<std::mutex> lock(mutex_);
    progress_.wait(lock, [this] { return failure_ != nullptr || has_room(); });
    if (failure_ != nullptr) {
        wait_idle(lock);
        std::rethrow_exception(failure_);
    }
    if (fresh != nullptr) segments_.push_back(std::move(fresh));
    Segment& segment = *segments_.back();
    const int64_t rows = batch->rows;
    segment.batches.push_back(std::move(batch));
    ++waiting_batches_;
    waiting_rows_ += rows;
    ++open_batches_;
    open_rows_ += rows;
    if (open_rows_ >= segment_rows_ || open_batches_ >= kSegmentBatches) {
        segment.closed = true;
        open_rows_ = 0;
        open_batches_ = 0;
    }
    lock.unlock();
    work_ready_.notify_one();
}

void ParallelArrowProfiler::work() noexcept {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // The oldest segment with a batch waiting and no reader: segments
        // are read in order as far as the threads allow, so merging follows
        // closely behind.
        Segment* segment = nullptr;
        while (segment == nullptr) {
            if (stopping_) return;
            for (const auto& s : segments_) {
                if (!s->reading && !s->batches.empty()) {
                    segment = s.get();
                    break;
                }
            }
            if (segment == nullptr) work_ready_.wait(lock);
        }
        std::unique_ptr<OwnedBatch> batch = std::move(segment->batches.front());
        segment->batches.pop_front();
        segment->reading = true;
        // After a failure no later batch is read, only released.
        const bool read = batch->index < failed_batch_;
        const int64_t index = batch->index;
        const int64_t rows = batch->rows;
        lock.unlock();

        std::exception_ptr error;
        if (read) {
            try {
                segment->profiler.consume_batch(&batch->schema, &batch->array);
            } catch (...) {
                error = std::current_exception();
            }
        }
        batch.reset();

        lock.lock();
        segment->reading = false;
        --waiting_batches_;
        waiting_rows_ -= rows;
        if (error != nullptr && index < failed_batch_) {
            failed_batch_ = index;
            failure_ = error;
        }
        merge_ready_segments(lock);
        progress_.notify_all();
    }
}

void ParallelArrowProfiler::absorb(TableState& state) {
    if (!merged_any_) {
        merged_ = std::move(state);
        merged_any_ = true;
        return;
    }
    // The exact sets keep one profiler's byte budget: the merge adds the
    // later side's budget, so that side brings none.
    for (ColumnState& column : state.columns) column.distinct.set_budget = 0;
    merged_.merge(state);
}

void ParallelArrowProfiler::merge_ready_segments(std::unique_lock<std::mutex>& lock) {
    while (!merging_ && !stopping_ && !segments_.empty() && segments_.front()->complete()) {
        std::unique_ptr<Segment> segment = std::move(segments_.front());
        segments_.pop_front();
        merging_ = true;
        // After a failure the result is not made: the segment is only dropped.
        const bool merge = failure_ == nullptr;
        lock.unlock();
        std::exception_ptr error;
        if (merge) {
            try {
                absorb(segment->profiler.state);
            } catch (...) {
                error = std::current_exception();
            }
        }
        const int64_t first = segment->first_batch;
        segment.reset();
        lock.lock();
        merging_ = false;
        if (error != nullptr && first < failed_batch_) {
            failed_batch_ = first;
            failure_ = error;
        }
    }
}

void ParallelArrowProfiler::wait_idle(std::unique_lock<std::mutex>& lock) {
    progress_.wait(lock, [this] { return waiting_batches_ == 0 && !merging_; });
}

void ParallelArrowProfiler::finish() {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (failure_ != nullptr) {
            wait_idle(lock);
            std::rethrow_exception(failure_);
        }
        if (finalized_) throw std::runtime_error("[quarn] Cannot finalize a closed profiler");
        finalized_ = true;
        if (!segments_.empty()) segments_.back()->closed = true;
        open_rows_ = 0;
        open_batches_ = 0;
        // The last segment may be read already: nobody else would merge it.
        merge_ready_segments(lock);
        wait_idle(lock);
        if (failure_ != nullptr) std::rethrow_exception(failure_);
    }
    stop_workers();
}

DatasetProfile ParallelArrowProfiler::finalize() {
    const std::lock_guard<std::mutex> call(calls_);
    if (result_.has_value()) return *result_;
    finish();
    TableSource source;
    source.kind = SourceKind::kArrow;
    source.path = file_name_;
    result_ = (merged_any_ ? merged_ : template_.state).finalize(source);
    merged_ = TableState();  // not needed again
    return *result_;
}

ProfileState ParallelArrowProfiler::profile_state() {
    const std::lock_guard<std::mutex> call(calls_);
    finish();
    ProfileState out;
    out.table = merged_any_ ? std::move(merged_) : template_.state;
    merged_ = TableState();
    out.table.settle_meanings();
    out.source.kind = SourceKind::kArrow;
    out.source.path = file_name_;
    out.file_name = file_name_;
    out.null_words = template_.null_words;
    return out;
}

void ParallelArrowProfiler::stop_workers() noexcept {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    work_ready_.notify_all();
    for (std::thread& worker : workers_) worker.join();
    workers_.clear();
    // No worker is left: the batches not read are released here.
    const std::lock_guard<std::mutex> lock(mutex_);
    segments_.clear();
    waiting_batches_ = 0;
    waiting_rows_ = 0;
}

void ParallelArrowProfiler::close() noexcept {
    const std::lock_guard<std::mutex> call(calls_);
    finalized_ = true;
    stop_workers();
}

}  // namespace quarn

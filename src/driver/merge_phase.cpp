#include "driver/merge_phase.hpp"

#include <exception>
#include <future>
#include <new>
#include <string>
#include <stdexcept>

#include "driver/worker_pool.hpp"

namespace quarn {

namespace {

// One column: chunks 1, 2, ... into chunk 0, accumulator then sketch, then finalize.
void merge_column(std::vector<WorkerResult>& table, size_t column) {
    ColumnAccumulator& into = table[0].accumulators[column];
    CardinalitySketch& sketch = table[0].sketches[column];
    for (size_t k = 1; k < table.size(); ++k) {
        into.merge(table[k].accumulators[column]);
        sketch.merge(table[k].sketches[column]);
        // Merged: its exact sets are no longer needed, and the receiver's grow.
        table[k].accumulators[column] = ColumnAccumulator();
    }
    into.finalize();
}

}  // namespace

void merge_chunk_results(std::vector<WorkerResult>& table, size_t n_columns) {
    const size_t w = table.size();
    if (w <= 1 || n_columns <= 1) {
        for (size_t c = 0; c < n_columns; ++c) merge_column(table, c);
        return;
    }
    const size_t per_task = (n_columns + w - 1) / w;
    std::vector<std::future<void>> handles;
    for (size_t begin = 0; begin < n_columns; begin += per_task) {
        const size_t end = std::min(n_columns, begin + per_task);
        handles.push_back(submit_to_worker_pool([&table, begin, end] {
            for (size_t c = begin; c < end; ++c) merge_column(table, c);
        }));
    }
    // Wait for every task before looking at any outcome: no task may still
    // be writing entry 0 when the build unwinds.
    for (auto& handle : handles) handle.wait();
    for (auto& handle : handles) {
        try {
            handle.get();
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception& e) {
            throw std::runtime_error(std::string("ProfileBuilder::build: merging the chunk results failed: ") +
                                     e.what());
        } catch (...) {
            throw std::runtime_error("ProfileBuilder::build: merging the chunk results failed.");
        }
    }
}

void merge_chunk_pairs(std::vector<WorkerResult>& table) {
    for (size_t k = 1; k < table.size(); ++k) table[0].pairs.merge(table[k].pairs);
}

}  // namespace quarn

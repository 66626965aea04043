#include "driver/merge_phase.hpp"

#include <exception>
#include <future>
#include <new>
#include <string>
#include <stdexcept>

#include "driver/worker_pool.hpp"

namespace quarn {

namespace {

// Columns [begin, end): chunks 1, 2, ... into chunk 0.
void merge_columns(std::vector<WorkerResult>& table, size_t begin, size_t end) {
    TableState& into = table[0].state;
    for (size_t k = 1; k < table.size(); ++k) {
        into.merge_columns(table[k].state, begin, end);
        // Merged: their exact sets are no longer needed, and the receiver's grow.
        for (size_t c = begin; c < end; ++c) table[k].state.columns[c] = ColumnState();
    }
}

// The pairs and row counts of chunks 1, 2, ... into chunk 0.
void merge_pairs_and_rows(std::vector<WorkerResult>& table) {
    for (size_t k = 1; k < table.size(); ++k) table[0].state.merge_pairs_and_rows(table[k].state);
}

}  // namespace

void merge_chunk_results(std::vector<WorkerResult>& table, size_t n_columns) {
    const size_t w = table.size();
    if (w <= 1 || n_columns <= 1) {
        merge_columns(table, 0, n_columns);
        merge_pairs_and_rows(table);
        return;
    }
    const size_t per_task = (n_columns + w - 1) / w;
    std::vector<std::future<void>> handles;
    for (size_t begin = 0; begin < n_columns; begin += per_task) {
        const size_t end = std::min(n_columns, begin + per_task);
        handles.push_back(submit_to_worker_pool([&table, begin, end] { merge_columns(table, begin, end); }));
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
    merge_pairs_and_rows(table);
}

}  // namespace quarn

#include "arrow/arrow_profiler.hpp"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string_view>

#include "arrow/arrow_format.hpp"
#include "arrow/batch_checks.hpp"
#include "arrow/batch_release.hpp"
#include "arrow/column_decoder.hpp"
#include "arrow/pair_blocks.hpp"
#include "arrow/struct_rows.hpp"
#include "results/printable_text.hpp"

namespace quarn {

namespace {

// A schema text that may be absent (null pointer).
std::string_view text_or_empty(const char* s) noexcept { return s == nullptr ? std::string_view() : s; }

// Column layout from the first batch, built aside and committed whole, so a
// failure while building it leaves the profiler new.
void set_up_columns(ArrowProfiler& p, const ArrowSchema& schema, const ArrowArray& array) {
    if (schema.n_children != array.n_children) {
        throw std::runtime_error("[quarn] Arrow schema/array column count mismatch: schema=" +
                                 std::to_string(schema.n_children) + " array=" + std::to_string(array.n_children));
    }
    const auto n = static_cast<size_t>(schema.n_children);
    TableState state;
    state.columns.resize(n);
    std::vector<std::string> formats(n);
    state.skip_pairs = n > ARROW_PAIR_COLUMN_LIMIT;
    state.pairs = PairState(state.skip_pairs ? 0 : static_cast<uint32_t>(n));
    for (size_t i = 0; i < n; ++i) {
        const ArrowSchema& field = *schema.children[i];
        ColumnState& column = state.columns[i];
        column.name = text_or_empty(field.name);
        column.distinct.set_budget = TABLE_SET_BYTE_BUDGET / n;  // the table's budget split over its columns
        formats[i] = text_or_empty(field.format);
        column.type = column_type_of_format(formats[i]);
        if (column.type == kTypeUnknown) column.unsupported_format = formats[i];
        column.meanings.arrow_unit = time_unit_of_format(formats[i], column.meanings.arrow_utc);
    }
    PairBlocks pair_blocks = make_pair_blocks(formats, !state.skip_pairs);
    std::vector<std::string> names(n);
    for (size_t i = 0; i < n; ++i) names[i] = state.columns[i].name;
    std::vector<uint64_t> seeds = column_hash_seeds(names);
    p.state = std::move(state);
    p.row_seeds = std::move(seeds);
    p.formats = std::move(formats);
    p.pair_blocks = std::move(pair_blocks);
    p.schema_initialized = true;
}

// Every later batch must have the first batch's columns, names and formats.
void check_layout(const ArrowProfiler& p, const ArrowSchema& schema, const ArrowArray& array) {
    const size_t expected = p.state.columns.size();
    if (schema.n_children < 0 || static_cast<uint64_t>(schema.n_children) != expected ||
        array.n_children != schema.n_children) {
        throw std::runtime_error("[quarn] Arrow batch column count mismatch: schema=" +
                                 std::to_string(schema.n_children) + " array=" + std::to_string(array.n_children) +
                                 " expected=" + std::to_string(expected));
    }
    for (size_t i = 0; i < expected; ++i) {
        const ArrowSchema& field = *schema.children[i];
        const std::string_view name = text_or_empty(field.name);
        const std::string_view format = text_or_empty(field.format);
        const std::string& expected_name = p.state.columns[i].name;
        if (name != expected_name || format != p.formats[i]) {
            throw std::runtime_error("[quarn] Arrow batch schema mismatch at column " + std::to_string(i) +
                                     ": expected name='" + expected_name + "', format='" + p.formats[i] +
                                     "'; got name='" + std::string(name) + "', format='" + std::string(format) +
                                     "'");
        }
    }
}

// The all-null fallback of a column whose values are not decoded: one
// warning per format string for the profiler's lifetime.
void warn_unsupported_once(ArrowProfiler& p, const ArrowSchema& field, const std::string& format) {
    if (p.shared_warnings != nullptr) {
        const std::lock_guard<std::mutex> lock(p.shared_warnings->mutex);
        if (!p.shared_warnings->formats.insert(format).second) return;
    } else if (!p.warned_formats.insert(format).second) {
        return;
    }
    std::fprintf(stderr,
                 "[quarn warning] Column '%s' has unsupported Arrow format '%s' - falling back to all-null "
                 "processing.\n",
                 field.name == nullptr ? "unknown" : printable_text(field.name).c_str(),
                 printable_text(format).c_str());
}

// PERF NOTE: a column that feeds no pair is read whole, a block after
// another, so its statistics (sets and sketch) stay in cache; the pair
// columns are read a block of rows at a time, every one in turn, so the pair
// state gets the numbers of the block the column statistics just read.
void read_batch(ArrowProfiler& p, const ArrowSchema& schema, const std::vector<ColumnView>& views, int64_t n) {
    if (p.block_scratch.kinds.empty()) p.block_scratch.allocate();
    // Sized to the largest batch so far: a stream of batches allocates only when one is longer.
    if (p.row_hashes.size() < static_cast<size_t>(n)) p.row_hashes.resize(static_cast<size_t>(n));
    std::fill_n(p.row_hashes.begin(), n, RowHash{});
    bool by_value = true;  // every cell was hashed by its value
    const auto block_rows = [n](int64_t first) {
        return static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(BLOCK_ROWS), n - first));
    };
    const auto read = [&](size_t i, int64_t first) {
        ColumnState& column = p.state.columns[i];
        const ColumnBlock block =
            read_block(views[i], n, first, block_rows(first), column.type, p.null_words, p.block_scratch);
        column.update(block);
        by_value = add_block_row_hashes(block, p.row_seeds[i], p.row_hashes.data() + first) && by_value;
        return block;
    };
    const auto feeds_pairs = [&](size_t i) { return p.pair_blocks.paired[i] != 0 && values_readable(views[i], n); };
    for (size_t i = 0; i < views.size(); ++i) {
        // An entirely null column touches no buffer and gives no warning.
        if (views[i].reader == ValueReader::kAllNull && views[i].array.null_count != n) {
            warn_unsupported_once(p, *schema.children[i], p.formats[i]);
            by_value = false;  // its values are not read: rows are compared without them
        }
        if (feeds_pairs(i)) continue;
        for (int64_t first = 0; first < n; first += static_cast<int64_t>(BLOCK_ROWS)) (void)read(i, first);
    }
    for (int64_t first = 0; first < n; first += static_cast<int64_t>(BLOCK_ROWS)) {
        for (size_t i = 0; i < views.size(); ++i) {
            if (feeds_pairs(i)) add_pair_column(p.pair_blocks, static_cast<uint32_t>(i), read(i, first));
        }
        feed_pair_block(p.pair_blocks, block_rows(first), p.state.pairs);
    }
    p.state.duplicates.coarse = p.state.duplicates.coarse || !by_value;
    p.state.duplicates.add(p.row_hashes.data(), static_cast<size_t>(n), p.state.rows);
}

}  // namespace

void ArrowProfiler::prepare_layout(const ArrowSchema& schema, const ArrowArray& array) {
    check_batch_structure(schema, array);
    if (!schema_initialized) set_up_columns(*this, schema, array);
}

void check_handover(bool finalized, const ArrowSchema* schema, const ArrowArray* array) {
    if (finalized) throw std::runtime_error("[quarn] Cannot consume batch after profiler is finalized");
    if (schema == nullptr || array == nullptr) {
        throw std::runtime_error("[quarn] Null Arrow schema/array pointer passed to consume_batch");
    }
    if (schema->release == nullptr) {
        throw std::runtime_error("[quarn] Arrow schema has null release callback \u2014 already consumed or invalid");
    }
    if (array->release == nullptr) {
        throw std::runtime_error("[quarn] Arrow array has null release callback \u2014 already consumed or invalid");
    }
}

void ArrowProfiler::consume_batch(ArrowSchema* schema, ArrowArray* array) {
    check_handover(finalized, schema, array);
    // From here on the batch is ours: released on every way out.
    const BatchRelease owned(schema, array);
    check_batch_structure(*schema, *array);
    const bool first_batch = !schema_initialized;
    if (first_batch) set_up_columns(*this, *schema, *array);
    std::vector<ColumnView> views;
    try {
        check_layout(*this, *schema, *array);
        check_column_lengths(*schema, *array, state.columns.size());
        view_columns(*array, formats, views);
        check_value_positions(*schema, views, array->length);
    } catch (...) {
        // A refused first batch leaves the profiler new.
        if (first_batch) *this = ArrowProfiler(file_name, total_rows, count_rows);
        throw;
    }
    read_batch(*this, *schema, views, array->length);
    state.rows += array->length;
}

}  // namespace quarn

#include "text_input/chunk_worker.hpp"

#include <algorithm>
#include <string>
#include <string_view>

#include "correlation/pair_state.hpp"
#include "text_input/scanner.hpp"
#include "text_input/value_classify.hpp"

namespace quarn {

namespace {

// Bytes read between two advances of the shared progress counter.
constexpr uint64_t kProgressStep = uint64_t{1} << 20;

// What one field of the current row turned out to be.
struct Cell {
    enum Kind : uint8_t { kNull, kMismatch, kSigned, kUnsigned, kNumber, kText };
    Kind kind = kNull;
    double number = 0.0;   // kSigned, kUnsigned, kNumber: the value as a double
    int64_t signed_value = 0;
    uint64_t unsigned_value = 0;
    uint64_t hash = 0;     // kNumber: hash_number(number); kText: hash_bytes of the text
    int32_t type = 0;      // the column type the field was read under (not kNull)
};

// One record between being read and being fed: its field views (into the
// mapping or into the scratch of the batch it was read in) and what each
// field holds.
struct RowBuffer {
    const std::string_view* fields = nullptr;
    std::vector<Cell> cells;
};

struct ChunkState {
    const ChunkTask& task;
    WorkerResult& out;
    size_t n;                        // columns
    std::vector<int32_t> types;      // this chunk's column types (late typing changes them)
    RowBuffer buffers[2];            // the row being read and the row waiting to be fed
    // The fed rows' numbers, column by column, until a block for the pair
    // statistics is full: row r of column i at i * PAIR_BLOCK_ROWS + r.
    std::vector<double> block_values;
    std::vector<uint8_t> block_present;   // 1 where the column holds a number in the row
    std::vector<uint8_t> block_numeric;   // 1 for the columns that held a number in the block
    std::vector<PairBlockColumn> block_columns;
    size_t block_rows = 0;                // rows of the block fed so far
    // The batch being read and the one before it, which may hold the row
    // waiting to be fed: a batch is refilled only once its rows are all fed.
    RecordBatch batches[2];
};

// Reading a row: what field i holds, by its column's type. Starts loading the
// sketch register and the exact-set slot the value will touch.
// PERF NOTE: a row is fed only after the next one has been read, so these
// loads have a whole row's work to complete in, and a row of many columns
// keeps that many memory accesses in flight instead of one.
void read_cell(ChunkState& s, RowBuffer& row, size_t i) {
    const char* bytes = row.fields[i].data();
    const size_t len = row.fields[i].size();
    Cell& cell = row.cells[i];
    const ColumnAccumulator& acc = s.out.accumulators[i];
    const CardinalitySketch& sketch = s.out.sketches[i];
    if (is_null_text(*s.task.options, row.fields[i])) {
        cell.kind = Cell::kNull;
        return;
    }
    int32_t& type = s.types[i];
    if (type == kTypeUnknown) type = classify_field(bytes, len);
    cell.type = type;
    switch (type) {
        case kTypeInt: {
            const IntField v = parse_int_field(bytes, len);
            if (v.kind == IntKind::kSigned) {
                cell.kind = Cell::kSigned;
                cell.signed_value = v.signed_value;
                cell.number = static_cast<double>(v.signed_value);
                acc.prefetch_int(v.signed_value);
            } else if (v.kind == IntKind::kUnsigned) {
                cell.kind = Cell::kUnsigned;
                cell.unsigned_value = v.unsigned_value;
                cell.number = static_cast<double>(v.unsigned_value);
            } else {
                cell.kind = Cell::kMismatch;
                return;
            }
            cell.hash = hash_number(cell.number);
            break;
        }
        case kTypeFloat:
            if (!parse_double(bytes, len, cell.number)) {
                cell.kind = Cell::kMismatch;
                return;
            }
            cell.kind = Cell::kNumber;
            cell.hash = hash_number(cell.number);
            acc.prefetch_double(cell.hash);
            break;
        case kTypeBool: {
            const BoolWord w = parse_bool_word(bytes, len);
            if (w == BoolWord::kNotBool) {
                cell.kind = Cell::kMismatch;
                return;
            }
            cell.kind = Cell::kNumber;
            cell.number = w == BoolWord::kTrue ? 1.0 : 0.0;
            cell.hash = hash_number(cell.number);
            break;
        }
        default:
            cell.kind = Cell::kText;
            cell.hash = hash_bytes(bytes, len);
            acc.prefetch_string(cell.hash);
            break;
    }
    sketch.prefetch(cell.hash);
}

// Feeding a row: the cell's value into column i's accumulator, sketch and row values.
void feed_cell(ChunkState& s, const RowBuffer& row, size_t i) {
    const Cell& cell = row.cells[i];
    ColumnAccumulator& acc = s.out.accumulators[i];
    if (cell.kind == Cell::kNull) {
        acc.add_null();
        return;
    }
    // A column typed late takes its type with its first fed value.
    acc.type = cell.type;
    const char* bytes = row.fields[i].data();
    const size_t len = row.fields[i].size();
    switch (cell.kind) {
        case Cell::kNull:
            return;
        case Cell::kMismatch:
            acc.add_type_mismatch();
            return;
        case Cell::kText:
            acc.add_string_hashed(bytes, len, cell.hash);
            s.out.sketches[i].add_hash(cell.hash);
            return;
        case Cell::kSigned:
            acc.add_int(cell.signed_value);
            break;
        case Cell::kUnsigned:
            acc.add_uint(cell.unsigned_value);
            break;
        case Cell::kNumber:
            // One hash serves the sketch and the exact set.
            acc.add_double_hashed(cell.number, cell.hash);
            break;
    }
    s.out.sketches[i].add_hash(cell.hash);
    if (!s.task.skip_pairs) {
        const size_t k = i * PAIR_BLOCK_ROWS + s.block_rows;
        s.block_values[k] = cell.number;
        s.block_present[k] = 1;
        s.block_numeric[i] = 1;
    }
}

// The block's numbers into the pair statistics; the block starts over.
void feed_pairs(ChunkState& s) {
    s.block_columns.clear();
    for (size_t i = 0; i < s.n; ++i) {
        if (!s.block_numeric[i]) continue;
        s.block_columns.push_back(PairBlockColumn{static_cast<uint32_t>(i), &s.block_values[i * PAIR_BLOCK_ROWS],
                                                  &s.block_present[i * PAIR_BLOCK_ROWS]});
    }
    s.out.pairs.update(s.block_columns.data(), s.block_columns.size(), s.block_rows);
    for (const PairBlockColumn& column : s.block_columns) {
        std::fill_n(&s.block_present[column.column * PAIR_BLOCK_ROWS], s.block_rows, uint8_t{0});
        s.block_numeric[column.column] = 0;
    }
    s.block_rows = 0;
}

// One row: its cells into the accumulators and sketches and its numbers into
// the pairs' block; counts it.
void feed_row(ChunkState& s, const RowBuffer& row) {
    for (size_t i = 0; i < s.n; ++i) feed_cell(s, row, i);
    if (!s.task.skip_pairs && ++s.block_rows == PAIR_BLOCK_ROWS) feed_pairs(s);
    ++s.out.rows;
}

}  // namespace

void profile_chunk(const ChunkTask& task) {
    WorkerResult& out = (*task.results)[task.chunk_index];
    const std::vector<std::string>& names = *task.names;
    const size_t n = names.size();

    out.accumulators.resize(n);
    out.sketches.assign(n, CardinalitySketch{});
    if (!task.skip_pairs) out.pairs = PairState(static_cast<uint32_t>(n));
    ChunkState s{task, out, n, {}, {}, {}, {}, {}, {}, 0, {}};
    s.types.assign(n, kTypeUnknown);
    for (size_t i = 0; i < n; ++i) {
        if (i < task.type_hints->size()) s.types[i] = (*task.type_hints)[i];
        out.accumulators[i].name = names[i];
        out.accumulators[i].type = s.types[i];
        out.accumulators[i].exact_set_budget = task.exact_set_budget;
    }
    if (task.data == nullptr) return;

    const char* data = task.data;
    const uint64_t total = task.total;
    for (RowBuffer& row : s.buffers) row.cells.resize(n);
    if (!task.skip_pairs) {
        s.block_values.assign(n * PAIR_BLOCK_ROWS, 0.0);
        s.block_present.assign(n * PAIR_BLOCK_ROWS, 0);
        s.block_numeric.assign(n, 0);
        s.block_columns.reserve(n);
    }

    RecordReader reader = make_record_reader(data, total, task.format);
    uint64_t pos = task.start;
    if (pos == 0) {
        pos = first_record_offset(data, total);
        // The header may hold quoted line breaks: skip the whole record.
        if (task.skip_header) pos = next_record(reader, pos, total).next;
    }

    const uint64_t stop = task.end < total ? task.end : total;
    int reading = 0;       // the buffer the next record is read into
    bool waiting = false;  // the other buffer holds a row not fed yet
    int filling = 0;       // the batch read next
    int waiting_batch = 0; // the batch the waiting row was read in
    uint64_t reported = task.start < stop ? task.start : stop;  // bytes up to here are counted
    bool at_limit = false;
    while (pos < stop && !at_limit) {
        // PERF NOTE: one relaxed add per megabyte; readers only need a rough figure.
        if (task.bytes_done != nullptr && pos - reported >= kProgressStep) {
            task.bytes_done->fetch_add(pos - reported, std::memory_order_relaxed);
            reported = pos;
        }
        // A batch with no row to feed leaves the waiting row in the batch
        // about to be refilled: it is fed first.
        if (waiting && waiting_batch == filling) {
            feed_row(s, s.buffers[reading ^ 1]);
            waiting = false;
        }
        RecordBatch& batch = s.batches[filling];
        read_records(reader, pos, stop, batch);
        for (const BatchRecord& record : batch.records) {
            if (record.count != n) {
                for (ColumnAccumulator& acc : out.accumulators) acc.add_parse_error();
                continue;
            }
            RowBuffer& row = s.buffers[reading];
            row.fields = batch.fields.data() + record.first;
            for (size_t i = 0; i < n; ++i) read_cell(s, row, i);
            if (waiting) feed_row(s, s.buffers[reading ^ 1]);
            // The row that reaches the row limit is fed at once: nothing after it counts.
            if (task.row_limit > 0 && out.rows + 1 >= task.row_limit) {
                feed_row(s, row);
                waiting = false;
                at_limit = true;
                break;
            }
            waiting = true;
            waiting_batch = filling;
            reading ^= 1;
        }
        if (at_limit) break;
        if (batch.too_long) {
            out.error = kRecordTooLongMessage;
            return;
        }
        pos = batch.next;
        filling ^= 1;
    }
    if (waiting) feed_row(s, s.buffers[reading ^ 1]);
    if (task.bytes_done != nullptr) task.bytes_done->fetch_add(stop - reported, std::memory_order_relaxed);
    if (!task.skip_pairs && s.block_rows > 0) feed_pairs(s);
    out.ok = true;
}

}  // namespace quarn

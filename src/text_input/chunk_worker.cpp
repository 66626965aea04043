#include "text_input/chunk_worker.hpp"

#include <algorithm>
#include <string>
#include <string_view>

#include "correlation/pair_state.hpp"
#include "stats/column_block.hpp"
#include "stats/row_hash.hpp"
#include "text_input/value_classify.hpp"

namespace quarn {

namespace {

// Bytes read between two advances of the shared progress counter.
constexpr uint64_t kProgressStep = uint64_t{1} << 20;

constexpr auto kValue = static_cast<uint8_t>(CellKind::kValue);
constexpr auto kNull = static_cast<uint8_t>(CellKind::kNull);
constexpr auto kMismatch = static_cast<uint8_t>(CellKind::kMismatch);
constexpr auto kBigUnsigned = static_cast<uint8_t>(CellKind::kBigUnsigned);

// Column c of the block: row r's field is fields[row_first[r] + c].
struct FieldColumn {
    const std::string_view* fields;  // the batch's views, from column c of its first record
    const uint32_t* row_first;       // first view of each row (record of the right width)

    [[nodiscard]] std::string_view operator[](size_t r) const noexcept { return fields[row_first[r]]; }
};

// The numbers of the rows read since the pair statistics last took a block,
// column by column: row r of column c at c * PAIR_BLOCK_ROWS + r. The
// columns' numbers are parsed straight into it.
struct PairBlock {
    std::vector<double> values;
    std::vector<uint8_t> present;          // 1 where the row holds a number
    std::vector<uint8_t> numeric;          // 1 for the columns that held a number in the block
    std::vector<PairBlockColumn> columns;  // those columns, as the pair statistics take them
    size_t rows = 0;                       // rows in the block so far
};

// A chunk's working state; every buffer is sized once, for the chunk's block rows.
struct ChunkState {
    ChunkState(const ChunkTask& t, WorkerResult& o) : task(t), out(o) {}

    const ChunkTask& task;
    WorkerResult& out;
    size_t n = 0;                         // columns
    size_t block_rows = 0;                // rows a block holds at most
    std::vector<int32_t> types;           // this chunk's column types (late typing changes them)
    RecordBatch batch;                    // the records of the block
    std::vector<uint32_t> row_first;      // first view of each row of the block in batch.fields
    // Scratch of the column being read; its state has read it before the next column.
    std::vector<uint8_t> kinds;           // CellKind per row
    std::vector<int64_t> ints;            // int columns: signed values
    std::vector<uint64_t> big_values;     // int columns: values above INT64_MAX
    std::vector<double> numbers;          // numbers of a column when pairs are skipped
    std::vector<std::string_view> texts;  // text columns: the fields
    std::vector<uint64_t> seeds;          // each column's row-hash seed
    std::vector<RowHash> row_hashes;      // the block's row hashes, summed a column at a time
    PairBlock pairs;                      // when pairs are kept
};

// Reads rows [from, rows) of one column: a null field is kNull, any other is
// what read(r, field) makes of it. Returns the rows' kinds or-ed together:
// kValue when every row holds a value.
// PERF NOTE: one loop per column type and block; read is inlined, so the
// loop runs the one parser with no decision by type per cell.
template <typename Read>
[[nodiscard]] uint8_t read_cells(const ProfileOptions& options, FieldColumn fields, size_t from,
                              size_t rows, uint8_t* kinds, Read read) noexcept {
    uint8_t seen = 0;  // every row's kind or-ed together: 0 while all are values
    for (size_t r = from; r < rows; ++r) {
        const std::string_view field = fields[r];
        const uint8_t kind = is_null_text(options, field) ? kNull : read(r, field);
        kinds[r] = kind;
        seen = static_cast<uint8_t>(seen | kind);
    }
    return seen;
}

// Adds column c's cells to the block's row hashes by the bytes of each field
// as read (quotes removed), nothing for a null: every cell of a column typed
// late (the bytes rather than the typed value, so that a column typed
// differently in each chunk hashes the same everywhere), only the mismatched
// cells (they have no value) of a column whose values the statistics hash.
template <bool kMismatchesOnly>
void add_field_hashes(ChunkState& s, size_t c, FieldColumn fields, size_t rows) noexcept {
    const uint8_t* kinds = s.kinds.data();
    RowHash* hashes = s.row_hashes.data();
    const uint64_t seed = s.seeds[c];
    const auto begin = reinterpret_cast<uintptr_t>(s.task.data);
    const uintptr_t end = begin + s.task.total;
    for (size_t r = 0; r < rows; ++r) {
        if (kMismatchesOnly ? kinds[r] != kMismatch : kinds[r] == kNull) continue;
        const std::string_view field = fields[r];
        add_cell_in(hashes[r], field.data(), field.size(), seed, begin, end);
    }
}

// Reads column c of the block into a ColumnBlock, in the scratch buffers,
// and feeds it to the column's statistics.
void profile_column(ChunkState& s, size_t c, size_t rows, int64_t wrong_width) {
    const ProfileOptions& options = *s.task.options;
    const FieldColumn fields{s.batch.fields.data() + c, s.row_first.data()};
    uint8_t* kinds = s.kinds.data();
    int32_t& type = s.types[c];
    size_t first = 0;  // the first row read under the column's type
    if (type == kTypeUnknown) {
        // Late typing: the chunk's first non-null field of the column types it.
        for (; first < rows; ++first) {
            const std::string_view field = fields[first];
            if (!is_null_text(options, field)) {
                type = classify_field(field.data(), field.size());
                break;
            }
            kinds[first] = kNull;
        }
    }

    ColumnBlock block;
    block.type = type;
    block.rows = rows;
    block.wrong_width = wrong_width;
    const bool pairs = !s.task.skip_pairs;
    const size_t pair_row = c * PAIR_BLOCK_ROWS + s.pairs.rows;  // the block's first row in the pair block
    double* numbers = pairs ? s.pairs.values.data() + pair_row : s.numbers.data();
    uint8_t seen = kNull;  // the kinds read, or-ed together
    if (first == rows) {
        // No value yet: every row is null (or the block has no rows).
        block.form = ValueForm::kNone;
    } else if (type == kTypeInt) {
        int64_t* ints = s.ints.data();
        uint64_t* big = s.big_values.data();
        std::string_view* texts = s.texts.data();
        seen = read_cells(options, fields, first, rows, kinds, [&](size_t r, std::string_view f) {
            texts[r] = f;  // the meanings see leading zeros in the field's bytes
            const IntField v = parse_int_field(f.data(), f.size());
            if (v.kind == IntKind::kSigned) {
                ints[r] = v.signed_value;
                numbers[r] = static_cast<double>(v.signed_value);
                return kValue;
            }
            if (v.kind == IntKind::kUnsigned) {
                big[r] = v.unsigned_value;
                numbers[r] = static_cast<double>(v.unsigned_value);
                return kBigUnsigned;
            }
            return kMismatch;
        });
        block.form = ValueForm::kInteger;
        block.ints = ints;
        block.big_values = big;
        block.numbers = numbers;
        block.texts = texts;
    } else if (type == kTypeFloat) {
        seen = read_cells(options, fields, first, rows, kinds, [&](size_t r, std::string_view f) {
            return parse_double(f.data(), f.size(), numbers[r]) ? kValue : kMismatch;
        });
        block.form = ValueForm::kDouble;
        block.numbers = numbers;
    } else if (type == kTypeBool) {
        seen = read_cells(options, fields, first, rows, kinds, [&](size_t r, std::string_view f) {
            const BoolWord w = parse_bool_word(f.data(), f.size());
            numbers[r] = w == BoolWord::kTrue ? 1.0 : 0.0;
            return w == BoolWord::kNotBool ? kMismatch : kValue;
        });
        block.form = ValueForm::kDouble;
        block.numbers = numbers;
    } else {
        // str, and any other code a hint may hold: the text as it is.
        std::string_view* texts = s.texts.data();
        seen = read_cells(options, fields, first, rows, kinds, [&](size_t r, std::string_view f) {
            texts[r] = f;
            return kValue;
        });
        block.form = ValueForm::kText;
        block.texts = texts;
    }
    const bool all_values = seen == kValue && first == 0;
    block.kinds = all_values ? nullptr : kinds;
    // A column typed late may be read under another type in another chunk: its
    // cells are hashed by their bytes, the same under any type. The values of
    // a column typed alike in every chunk (by its type hint) go into the row
    // hashes from the statistics' own hash of each value.
    // PERF NOTE: every cell of a file is hashed: reusing that hash, in the loop
    // that has it at hand, leaves two multiplications and two additions a cell.
    const bool typed = c < s.task.type_hints->size() && (*s.task.type_hints)[c] != kTypeUnknown;
    if (typed) {
        const RowHashTarget target = row_hash_target(s.row_hashes.data(), s.seeds[c]);
        s.out.state.columns[c].update(block, &target);
        // kMismatch and kBigUnsigned share the bit kMismatch.
        if ((seen & kMismatch) != 0) add_field_hashes<true>(s, c, fields, rows);
    } else {
        s.out.state.columns[c].update(block);
        add_field_hashes<false>(s, c, fields, rows);
    }

    if (!pairs) return;
    // The pairs read the rows that hold a number: values and big unsigned integers.
    uint8_t* present = s.pairs.present.data() + pair_row;
    if (block.form == ValueForm::kInteger || block.form == ValueForm::kDouble) {
        s.pairs.numeric[c] = 1;
        for (size_t r = 0; r < rows; ++r) {
            present[r] = static_cast<uint8_t>(all_values || kinds[r] == kValue || kinds[r] == kBigUnsigned);
        }
    } else {
        std::fill_n(present, rows, uint8_t{0});
    }
}

// The pair block's numeric columns into the pair statistics; the block starts over.
void feed_pairs(ChunkState& s) {
    PairBlock& p = s.pairs;
    p.columns.clear();
    for (size_t c = 0; c < s.n; ++c) {
        if (!p.numeric[c]) continue;
        p.columns.push_back(PairBlockColumn{static_cast<uint32_t>(c), p.values.data() + c * PAIR_BLOCK_ROWS,
                                            p.present.data() + c * PAIR_BLOCK_ROWS});
        p.numeric[c] = 0;
    }
    s.out.state.pairs.update(p.columns.data(), p.columns.size(), p.rows);
    p.rows = 0;
}

// One block: the batch's records of the right width are its rows, the others
// cells of every column without a value (and no rows of the duplicate count).
// Each column is read and fed in turn; the pairs take their block once it is
// full, the duplicate rows the block's row hashes at its end.
void profile_block(ChunkState& s) {
    size_t rows = 0;
    int64_t wrong_width = 0;
    for (const BatchRecord& record : s.batch.records) {
        if (record.count != s.n) {
            ++wrong_width;
            continue;
        }
        s.row_first[rows++] = record.first;
    }
    std::fill_n(s.row_hashes.begin(), rows, RowHash{});
    for (size_t c = 0; c < s.n; ++c) profile_column(s, c, rows, wrong_width);
    TableState& state = s.out.state;
    state.duplicates.add(s.row_hashes.data(), rows, state.rows);
    state.rows += static_cast<int64_t>(rows);
    if (s.task.skip_pairs) return;
    s.pairs.rows += rows;
    if (s.pairs.rows == PAIR_BLOCK_ROWS) feed_pairs(s);
}

}  // namespace

void profile_chunk(const ChunkTask& task) {
    WorkerResult& out = (*task.results)[task.chunk_index];
    const std::vector<std::string>& names = *task.names;
    const size_t n = names.size();

    TableState& state = out.state;
    if (!task.continues) {
        state.columns.resize(n);
        state.skip_pairs = task.skip_pairs;
        if (!task.skip_pairs) state.pairs = PairState(static_cast<uint32_t>(n));
    }
    out.ok = false;
    size_t block_rows = std::max<size_t>(1, std::min(task.block_rows, kChunkBlockFields / std::max<size_t>(n, 1)));
    // A block ends where the pairs' block does, so neither straddles the other.
    if (!task.skip_pairs) block_rows = std::min(block_rows, PAIR_BLOCK_ROWS);
    ChunkState s(task, out);
    s.n = n;
    s.block_rows = block_rows;
    s.types.assign(n, kTypeUnknown);
    for (size_t i = 0; i < n; ++i) {
        if (task.continues) {
            s.types[i] = state.columns[i].type;
            continue;
        }
        if (i < task.type_hints->size()) s.types[i] = (*task.type_hints)[i];
        state.columns[i].name = names[i];
        state.columns[i].type = s.types[i];
        state.columns[i].distinct.set_budget = task.exact_set_budget;
        if (task.given_up_sets != nullptr) state.columns[i].give_up_sets((*task.given_up_sets)[i]);
    }
    if (task.data == nullptr) return;

    s.row_first.resize(block_rows);
    s.kinds.resize(block_rows);
    s.ints.resize(block_rows);
    s.big_values.resize(block_rows);
    s.texts.resize(block_rows);
    s.row_hashes.resize(block_rows);
    s.seeds = column_hash_seeds(names);
    if (task.skip_pairs) {
        s.numbers.resize(block_rows);
    } else {
        s.pairs.values.assign(n * PAIR_BLOCK_ROWS, 0.0);
        s.pairs.present.assign(n * PAIR_BLOCK_ROWS, 0);
        s.pairs.numeric.assign(n, 0);
        s.pairs.columns.reserve(n);
    }

    const char* data = task.data;
    const uint64_t total = task.total;
    RecordReader reader = make_record_reader(data, total, task.format);
    uint64_t pos = task.start;
    if (pos == 0) {
        pos = first_record_offset(data, total);
        // The header may hold quoted line breaks: skip the whole record.
        if (task.skip_header) pos = next_record(reader, pos, total).next;
    }

    const uint64_t stop = task.end < total ? task.end : total;
    uint64_t reported = task.start < stop ? task.start : stop;  // bytes up to here are counted
    while (pos < stop) {
        // PERF NOTE: one relaxed add per megabyte; readers only need a rough figure.
        if (task.bytes_done != nullptr && pos - reported >= kProgressStep) {
            task.bytes_done->fetch_add(pos - reported, std::memory_order_relaxed);
            reported = pos;
        }
        // A block reads no record past the one that can reach the row limit,
        // so the row that reaches it is the last one fed.
        size_t records = block_rows;
        if (task.row_limit > 0) {
            records = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(records), task.row_limit - state.rows));
        }
        if (!task.skip_pairs) records = std::min(records, PAIR_BLOCK_ROWS - s.pairs.rows);
        const uint64_t block_stop = stop - pos > kChunkBlockBytes ? pos + kChunkBlockBytes : stop;
        read_records(reader, pos, block_stop, s.batch, records, block_rows * std::max<size_t>(n, 1));
        profile_block(s);
        if (task.row_limit > 0 && state.rows >= task.row_limit) break;
        if (s.batch.too_long) {
            out.error = kRecordTooLongMessage;
            return;
        }
        pos = s.batch.next;
    }
    if (task.bytes_done != nullptr) task.bytes_done->fetch_add(stop - reported, std::memory_order_relaxed);
    if (!task.skip_pairs && s.pairs.rows > 0) feed_pairs(s);
    out.ok = true;
}

}  // namespace quarn

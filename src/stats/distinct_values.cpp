#include "stats/distinct_values.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>

#include "stats/block_values.hpp"
#include "stats/row_hash.hpp"
#include "stats/value_hash.hpp"
#include "stats/sort_keys.hpp"
#include "stats/text_meanings.hpp"

namespace quarn {

namespace {

// Values handled together: hashed first, then inserted.
constexpr size_t kBatch = 256;
// How many values ahead of the insertion the set's slot is prefetched.
constexpr size_t kPrefetchAhead = 16;

// The rows of block rows [begin, end) for which keep(r) holds, into `rows`;
// returns how many. PERF NOTE: written without a branch per row.
template <typename Keep>
size_t select_rows(size_t begin, size_t end, uint32_t* rows, Keep keep) noexcept {
    size_t count = 0;
    for (size_t r = begin; r < end; ++r) {
        rows[count] = static_cast<uint32_t>(r - begin);
        count += keep(r) ? 1 : 0;
    }
    return count;
}

bool is_value_row(const ColumnBlock& block, size_t r) noexcept {
    return cell_kind(block, r) == CellKind::kValue;
}

// Rows of [begin, end) that hold a value of the block's form: kInteger rows of
// kind kValue or kBigUnsigned, other forms' rows of kind kValue.
size_t select_value_rows(const ColumnBlock& block, size_t begin, size_t end, uint32_t* rows) noexcept {
    const uint8_t* kinds = block.kinds;
    if (kinds == nullptr) {
        for (size_t r = begin; r < end; ++r) rows[r - begin] = static_cast<uint32_t>(r - begin);
        return end - begin;
    }
    if (block.form == ValueForm::kInteger) {
        // kValue (0) and kBigUnsigned (3): exactly the kinds with ((kind + 1) & 2) == 0.
        return select_rows(begin, end, rows, [kinds](size_t r) { return ((kinds[r] + 1) & 2) == 0; });
    }
    return select_rows(begin, end, rows,
                       [kinds](size_t r) { return kinds[r] == static_cast<uint8_t>(CellKind::kValue); });
}

// A double of a float column in printf "%f" form: std::to_chars in fixed
// notation with precision 6 is specified to give exactly printf's text, and
// costs a fraction of it.
std::string fixed_text(double x) {
    char buffer[400];  // "%f" of the largest double is 317 bytes
    const std::to_chars_result end = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, 6);
    return std::string(buffer, end.ptr);
}

}  // namespace

// A double of an int column written as an integer, saturated to the 64-bit ranges.
std::string integer_text(double x) {
    if (x >= 0) {
        if (x >= 18446744073709551616.0) return std::to_string(UINT64_MAX);
        return std::to_string(static_cast<uint64_t>(x));
    }
    if (x <= -9223372036854775808.0) return std::to_string(INT64_MIN);
    return std::to_string(static_cast<int64_t>(x));
}

// --- Updates ------------------------------------------------------------------

void DistinctValues::update(const ColumnBlock& block, bool pure, const RowHashTarget* row_hashes,
                            TextMeanings* past_set) {
    switch (block.form) {
        case ValueForm::kNone: break;
        case ValueForm::kInteger:
        case ValueForm::kDouble: update_numbers(block, pure, row_hashes); break;
        case ValueForm::kText: update_texts(block, row_hashes, past_set); break;
        case ValueForm::kLength:
            // Binary values feed the estimate by their bytes; no exact set keeps them.
            if (block.texts == nullptr) break;
            for (size_t r = 0; r < block.rows; ++r) {
                if (is_value_row(block, r)) sketch.add_bytes(block.texts[r].data(), block.texts[r].size());
            }
            break;
    }
    beyond.flush();  // before the block's texts go
}

namespace {

// Starts loading the slot of the value kPrefetchAhead positions on, then offers
// value i, for each i while the set is open; returns how many were offered.
// PERF NOTE: the hashes are computed for the whole batch first, so the slot
// of a later value is being fetched while an earlier one is inserted. A set
// without a table yet (texts still in the small list) is not prefetched: a
// prefetch into the absent table would walk the page tables for nothing on
// every value.
template <typename Set, typename Offer>
size_t insert_prefetching(const Set& set, const uint64_t* hashes, size_t count, const bool& closed, Offer offer) {
    size_t i = 0;
    if (set.capacity() == 0) {
        for (; i < count && !closed; ++i) offer(i);
        return i;
    }
    for (; i < count && !closed; ++i) {
        if (i + kPrefetchAhead < count) set.prefetch(hashes[i + kPrefetchAhead]);
        offer(i);
    }
    return i;
}

}  // namespace

size_t DistinctValues::sketch_numbers(const ColumnBlock& block, size_t begin, size_t end, uint32_t* rows,
                                      uint64_t* hashes) noexcept {
    const size_t count = select_value_rows(block, begin, end, rows);
    const double* numbers = block.numbers + begin;
    for (size_t i = 0; i < count; ++i) {
        const uint64_t h = hash_number(numbers[rows[i]]);
        sketch.add_hash(h);
        hashes[i] = h;
    }
    return count;
}

namespace {

// The batch's values (rows relative to begin) into their rows' hashes: by
// their hash, integers by their hash plus their bits.
// PERF NOTE: the hashes are still in the batch's buffer, written by the loop
// before; the form is decided once per batch, a big integer's bits chosen
// without a branch.
void add_to_rows(const ColumnBlock& block, size_t begin, const uint32_t* rows, const uint64_t* hashes, size_t count,
                 const RowHashTarget& target) noexcept {
    RowHash* row_hashes = target.rows + begin;
    if (block.form != ValueForm::kInteger) {
        for (size_t i = 0; i < count; ++i) add_value_hash(row_hashes[rows[i]], hashes[i], target);
        return;
    }
    const int64_t* ints = block.ints + begin;
    if (block.kinds == nullptr) {
        for (size_t i = 0; i < count; ++i) {
            add_value_hash(row_hashes[rows[i]], hashes[i] + static_cast<uint64_t>(ints[rows[i]]), target);
        }
        return;
    }
    const uint8_t* kinds = block.kinds + begin;
    const uint64_t* big = block.big_values + begin;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t r = rows[i];
        const uint64_t bits = kinds[r] == static_cast<uint8_t>(CellKind::kBigUnsigned) ? big[r]
                                                                                         : static_cast<uint64_t>(ints[r]);
        add_value_hash(row_hashes[r], hashes[i] + bits, target);
    }
}

}  // namespace

void DistinctValues::update_numbers(const ColumnBlock& block, bool pure, const RowHashTarget* row_hashes) {
    // Integers of a pure column go to the integer sets; every other number
    // to the double set, filed under the sketch's hash.
    const bool integers = pure && block.form == ValueForm::kInteger;
    uint32_t rows[kBatch];
    uint64_t hashes[kBatch];
    for (size_t begin = 0; begin < block.rows; begin += kBatch) {
        const size_t end = std::min(block.rows, begin + kBatch);
        // The sketch sees NaN and infinities too; the sets only finite values.
        const size_t count = sketch_numbers(block, begin, end, rows, hashes);
        if (row_hashes != nullptr) add_to_rows(block, begin, rows, hashes, count, *row_hashes);
        const double* numbers = block.numbers + begin;
        // The values past the point where a set gave up (all of them when
        // it had given up before) go to the sketches.
        size_t counted = 0;
        if (!integers) {
            if (!doubles_overflowed) {
                counted = insert_prefetching(double_set, hashes, count, doubles_overflowed, [&](size_t i) {
                    const double x = numbers[rows[i]];
                    if (is_finite_number(x)) offer_double(x, hashes[i]);
                });
            }
            beyond.add_numbers(numbers, rows, counted, count);
            continue;
        }
        if (!ints_overflowed) {
            const int64_t* ints = block.ints + begin;
            for (size_t i = 0; i < count; ++i) hashes[i] = IntSet::hash_of(ints[rows[i]]);
            counted = insert_prefetching(int_set, hashes, count, ints_overflowed, [&](size_t i) {
                const size_t r = begin + rows[i];
                if (cell_kind(block, r) == CellKind::kBigUnsigned) {
                    offer_big_uint(block.big_values[r]);
                } else {
                    offer_int(ints[rows[i]], hashes[i]);
                }
            });
        }
        // numbers[r] holds every integer as a double, big unsigned ones too.
        beyond.add_numbers(numbers, rows, counted, count);
    }
}

void DistinctValues::update_texts(const ColumnBlock& block, const RowHashTarget* row_hashes, TextMeanings* past_set) {
    uint32_t rows[kBatch];
    uint64_t hashes[kBatch];
    for (size_t begin = 0; begin < block.rows; begin += kBatch) {
        const size_t end = std::min(block.rows, begin + kBatch);
        const size_t count = select_value_rows(block, begin, end, rows);
        const std::string_view* texts = block.texts + begin;
        hash_texts(texts, rows, count, hashes);
        for (size_t i = 0; i < count; ++i) sketch.add_hash(hashes[i]);
        if (row_hashes != nullptr) add_to_rows(block, begin, rows, hashes, count, *row_hashes);
        // Two steps ahead: the slot first, then (the slot loaded) the bytes it points at.
        size_t counted = 0;
        if (!strings_overflowed) {
            counted = insert_prefetching(string_set, hashes, count, strings_overflowed, [&](size_t i) {
                if (i + kPrefetchAhead / 2 < count) string_set.prefetch_text(hashes[i + kPrefetchAhead / 2]);
                if (!string_set.add_if_held(texts[rows[i]], hashes[i])) offer_text(texts[rows[i]], hashes[i], past_set);
            });
        }
        for (size_t i = counted; i < count; ++i) beyond.add_text(texts[rows[i]], hashes[i]);
        if (past_set != nullptr && counted < count) past_set->count_texts(texts, rows + counted, count - counted);
    }
}

void DistinctValues::offer_text(std::string_view s, uint64_t hash, TextMeanings* past_set) {
    if (strings_overflowed) return;
    if (s.empty()) s = std::string_view();
    if (string_set.empty()) {
        // PERF NOTE: low-cardinality text columns stay in the small list and
        // never build a table; a repeat of the 64 kept texts does not flush
        // them. The list is found through small_index, not scanned.
        size_t found = 0;
        const size_t slot = small_slot(s, hash, &found);
        if (slot == kSmallIndexSlots) {
            ++small_counts[found];
            return;
        }
        if (small_strings.size() < SMALL_STRINGS_MAX) {
            keep_small_text(s, hash, slot, 1);
            if (over_text_budget()) drop_string_set(past_set);
            return;
        }
        flush_small_strings();
    }
    if (string_set.insert_hashed(s, hash) && (string_set.size() > DISTINCT_CAP || over_text_budget())) {
        drop_string_set(past_set);
    }
}

size_t DistinctValues::small_slot(std::string_view s, uint64_t hash, size_t* found) const noexcept {
    size_t slot = static_cast<size_t>(hash) & (kSmallIndexSlots - 1);
    for (; small_index[slot] != 0; slot = (slot + 1) & (kSmallIndexSlots - 1)) {
        const size_t k = small_index[slot] - 1u;
        const std::string& t = small_strings[k];
        if (small_hashes[k] == hash && t.size() == s.size() && same_bytes(t.data(), s.data(), s.size())) {
            *found = k;
            return kSmallIndexSlots;
        }
    }
    return slot;
}

void DistinctValues::keep_small_text(std::string_view s, uint64_t hash, size_t slot, uint64_t count) {
    small_strings.emplace_back(s);
    small_hashes.push_back(hash);
    small_counts.push_back(count);
    small_index[slot] = static_cast<uint8_t>(small_strings.size());
}

bool DistinctValues::restore_small_text(std::string_view s, uint64_t count) {
    const uint64_t hash = hash_bytes(s.data(), s.size());
    size_t found = 0;
    const size_t slot = small_slot(s, hash, &found);
    if (slot == kSmallIndexSlots || small_strings.size() >= SMALL_STRINGS_MAX) return false;
    keep_small_text(s, hash, slot, count);
    return true;
}

void DistinctValues::count_text(std::string_view s, uint64_t hash, uint64_t weight) {
    if (strings_overflowed) {
        beyond.add_text(s, hash, weight);
    } else if (string_set.insert_hashed(s, hash, weight) &&
               (string_set.size() > DISTINCT_CAP || over_text_budget())) {
        drop_string_set();
    }
}

void DistinctValues::count_double(double x, uint64_t weight) {
    if (doubles_overflowed) {
        beyond.add_number(x, weight);
    } else if (double_set.insert_hashed(x, hash_number(x), weight)) {
        check_double_set();
    }
}

void DistinctValues::count_int(int64_t v, uint64_t weight) {
    if (ints_overflowed) {
        beyond.add_number(static_cast<double>(v), weight);
    } else if (int_set.insert(v, weight)) {
        check_integer_sets();
    }
}

void DistinctValues::count_big_uint(uint64_t u, uint64_t weight) {
    if (ints_overflowed) {
        beyond.add_number(static_cast<double>(u), weight);
    } else if (big_uint_set.insert(u, weight)) {
        check_integer_sets();
    }
}

void DistinctValues::offer_double(double x, uint64_t hash) {
    if (doubles_overflowed) return;
    if (double_set.insert_hashed(x, hash)) check_double_set();
}

void DistinctValues::offer_int(int64_t v, uint64_t hash) {
    if (ints_overflowed) return;
    if (int_set.insert_hashed(v, hash)) check_integer_sets();
}

void DistinctValues::offer_big_uint(uint64_t u) {
    if (ints_overflowed) return;
    if (big_uint_set.insert(u)) check_integer_sets();
}

// --- Budgets and overflow -------------------------------------------------------

size_t DistinctValues::exact_set_bytes() const noexcept {
    size_t bytes = string_set.footprint() + double_set.footprint() + int_set.footprint() + big_uint_set.footprint();
    for (const std::string& t : small_strings) bytes += t.size();
    return bytes;
}

bool DistinctValues::over_text_budget() const noexcept {
    size_t text = string_set.text_bytes();
    for (const std::string& t : small_strings) text += t.size();
    return text > TEXT_SET_BYTE_CAP || over_set_budget();
}

void DistinctValues::check_double_set() {
    if (double_set.size() > DISTINCT_CAP || over_set_budget()) drop_double_set();
}

void DistinctValues::check_integer_sets() {
    if (int_set.size() + big_uint_set.size() > DISTINCT_CAP || over_set_budget()) drop_integer_sets();
}

void DistinctValues::count_held_texts(TextMeanings& into) const {
    for (size_t k = 0; k < small_strings.size(); ++k) into.count_text(small_strings[k], static_cast<int64_t>(small_counts[k]));
    for (auto it = string_set.begin(); it != string_set.end(); ++it) into.count_text(*it, static_cast<int64_t>(it.count()));
}

void DistinctValues::drop_string_set(TextMeanings* past_set) {
    strings_overflowed = true;
    // The counts go to the sketches first; the views into the set expire with it.
    for (size_t k = 0; k < small_strings.size(); ++k) beyond.add_text(small_strings[k], small_hashes[k], small_counts[k]);
    for (auto it = string_set.begin(); it != string_set.end(); ++it) beyond.add_text(*it, it.hash(), it.count());
    if (past_set != nullptr) count_held_texts(*past_set);
    beyond.flush();
    string_set = StringSet();  // a fresh set: the old buckets are freed, not just cleared
    small_strings = std::vector<std::string>();
    small_hashes = std::vector<uint64_t>();
    small_counts = std::vector<uint64_t>();
    small_index.fill(0);
}

void DistinctValues::drop_double_set() {
    doubles_overflowed = true;
    for (auto it = double_set.begin(); it != double_set.end(); ++it) beyond.add_number(*it, it.count());
    double_set = DoubleSet();
}

void DistinctValues::drop_integer_sets() {
    ints_overflowed = true;
    for (auto it = int_set.begin(); it != int_set.end(); ++it) beyond.add_number(static_cast<double>(*it), it.count());
    for (auto it = big_uint_set.begin(); it != big_uint_set.end(); ++it) {
        beyond.add_number(static_cast<double>(*it), it.count());
    }
    int_set = IntSet();
    big_uint_set = BigUintSet();
}

void DistinctValues::flush_small_strings() {
    if (!strings_overflowed) {
        // No cap check: small_strings is only ever filled while string_set is empty.
        for (size_t k = 0; k < small_strings.size(); ++k) {
            string_set.insert_hashed(small_strings[k], small_hashes[k], small_counts[k]);
        }
    }
    small_strings = std::vector<std::string>();
    small_hashes = std::vector<uint64_t>();
    small_counts = std::vector<uint64_t>();
    small_index.fill(0);
}

// --- Purity and merge -------------------------------------------------------------

void DistinctValues::leave_pure_int64() {
    if (ints_overflowed) drop_double_set();
    // Each integer with its count, as a double: into the double set while it lives, else into beyond.
    for (auto it = int_set.begin(); it != int_set.end(); ++it) count_double(static_cast<double>(*it), it.count());
    for (auto it = big_uint_set.begin(); it != big_uint_set.end(); ++it) {
        count_double(static_cast<double>(*it), it.count());
    }
    int_set = IntSet();
    big_uint_set = BigUintSet();
}

namespace {

// The values of a later side's set are merged in batches. A batch's slots in
// the receiver are prefetched kMergeAhead batches before it is counted, the
// bytes of the texts filed there one batch before.
// PERF NOTE: a merge probes the receiver's table (up to 100,000 values,
// megabytes) at random places, and a text found there then reads its bytes
// elsewhere: one value at a time, each probe waits for memory, a text's
// twice. The values are counted in the same order as one at a time, so the
// receiver's table and everything past a set that gives up are the same.
// (Batches of 8 to 32 values, 2 to 4 ahead, measured alike.)
constexpr size_t kMergeBatch = 32;
constexpr size_t kMergeAhead = 2;

// Row numbers 0, 1, ... for hash_texts over a batch.
constexpr std::array<uint32_t, kMergeBatch> kBatchRows = [] {
    std::array<uint32_t, kMergeBatch> rows{};
    for (size_t k = 0; k < kMergeBatch; ++k) rows[k] = static_cast<uint32_t>(k);
    return rows;
}();

// The ring of batches: `fill` takes the next values into a batch (size 0
// once there are none) and starts their loads; count(batch, next) counts a
// batch once kMergeAhead batches after it were filled.
template <typename Batch, typename Fill, typename Count>
void in_batches_ahead(Batch (&batches)[kMergeAhead + 1], Fill fill, Count count) {
    for (size_t j = 0; j < kMergeAhead; ++j) fill(batches[j]);
    for (size_t current = 0; batches[current].size != 0; current = (current + 1) % (kMergeAhead + 1)) {
        fill(batches[(current + kMergeAhead) % (kMergeAhead + 1)]);
        count(batches[current], batches[(current + 1) % (kMergeAhead + 1)]);
    }
}

template <typename T>
struct NumberBatch {
    T values[kMergeBatch];
    uint64_t counts[kMergeBatch];
    size_t size = 0;
};

// Each value of `later` with its count into count(value, count); `target` is
// the receiver's set the values go to while `closed` is false.
template <typename T, typename Target, typename Count>
void merge_numbers(const FlatSet<T>& later, const Target& target, const bool& closed, Count count) {
    using Key = decltype(*target.begin());
    NumberBatch<T> batches[kMergeAhead + 1];
    size_t at = 0;
    const auto fill = [&](NumberBatch<T>& batch) {
        batch.size = later.take(&at, batch.values, batch.counts, kMergeBatch);
        if (closed || target.capacity() == 0) return;
        for (size_t k = 0; k < batch.size; ++k) {
            target.prefetch_with_count(Target::hash_of(static_cast<Key>(batch.values[k])));
        }
    };
    in_batches_ahead(batches, fill, [&](const NumberBatch<T>& batch, const NumberBatch<T>&) {
        for (size_t k = 0; k < batch.size; ++k) count(batch.values[k], batch.counts[k]);
    });
}

struct TextBatch {
    std::string_view texts[kMergeBatch];
    uint64_t hashes[kMergeBatch];
    uint64_t counts[kMergeBatch];
    size_t size = 0;
};

}  // namespace

void DistinctValues::merge_texts(const StringSet& later) {
    TextBatch batches[kMergeAhead + 1];
    size_t at = 0;
    const auto open = [this] { return !strings_overflowed && string_set.capacity() > 0; };
    const auto fill = [&](TextBatch& batch) {
        batch.size = later.take(&at, batch.texts, batch.hashes, batch.counts, kMergeBatch);
        // A set read back from bytes keeps no hashes: the batch's, side by side.
        if (std::find(batch.hashes, batch.hashes + batch.size, 0) != batch.hashes + batch.size) {
            hash_texts(batch.texts, kBatchRows.data(), batch.size, batch.hashes);
        }
        if (!open()) return;
        for (size_t k = 0; k < batch.size; ++k) string_set.prefetch(batch.hashes[k]);
    };
    in_batches_ahead(batches, fill, [&](const TextBatch& batch, const TextBatch& next) {
        // The slots of the next batch came in while the batches before were
        // counted: the bytes of its texts filed there next.
        if (open()) {
            for (size_t k = 0; k < next.size; ++k) string_set.prefetch_text(next.hashes[k]);
        }
        for (size_t k = 0; k < batch.size; ++k) count_text(batch.texts[k], batch.hashes[k], batch.counts[k]);
    });
}

void DistinctValues::merge(const DistinctValues& later, bool pure, bool later_pure) {
    add_budget(later.set_budget);
    sketch.merge(later.sketch);
    beyond.merge(later.beyond);

    // Purity: both pure stays pure; otherwise the receiver's integers become doubles.
    if (pure && !later_pure) leave_pure_int64();
    const bool stays_pure = pure && later_pure;

    // Texts. A side that gave up gives the receiver up; every counted value
    // of the later side then goes where the receiver counts it.
    flush_small_strings();
    if (later.strings_overflowed) drop_string_set();
    if (strings_overflowed) {
        // Past the receiver's counts the later side's counted texts are one more summary.
        beyond.add_text_counts(later.small_strings.size() + later.string_set.size(), [&later](auto take) {
            later.for_each_held_text_hashed(take);
        });
    } else {
        for (size_t k = 0; k < later.small_strings.size(); ++k) {
            count_text(later.small_strings[k], later.small_hashes[k], later.small_counts[k]);
        }
        merge_texts(later.string_set);
    }

    // Doubles.
    if (later.doubles_overflowed) drop_double_set();
    merge_numbers(later.double_set, double_set, doubles_overflowed, [this](double x, uint64_t c) { count_double(x, c); });

    // Integers: into the integer sets while the receiver stays pure, else as doubles.
    if (ints_overflowed || later.ints_overflowed) {
        if (stays_pure) {
            drop_integer_sets();
        } else {
            drop_double_set();
        }
    }
    if (stays_pure) {
        merge_numbers(later.int_set, int_set, ints_overflowed, [this](int64_t v, uint64_t c) { count_int(v, c); });
        merge_numbers(later.big_uint_set, big_uint_set, ints_overflowed,
                      [this](uint64_t u, uint64_t c) { count_big_uint(u, c); });
    } else {
        const auto as_double = [this](auto v, uint64_t c) { count_double(static_cast<double>(v), c); };
        merge_numbers(later.int_set, double_set, doubles_overflowed, as_double);
        merge_numbers(later.big_uint_set, double_set, doubles_overflowed, as_double);
    }
    beyond.flush();  // before the later side's texts could go
}

uint8_t DistinctValues::overflowed_kinds() const noexcept {
    return static_cast<uint8_t>((strings_overflowed ? kTextSet : 0) | (doubles_overflowed ? kDoubleSet : 0) |
                                (ints_overflowed ? kIntegerSets : 0));
}

void DistinctValues::give_up(uint8_t kinds, TextMeanings* past_set) {
    if ((kinds & kTextSet) != 0 && !strings_overflowed) drop_string_set(past_set);
    if ((kinds & kDoubleSet) != 0 && !doubles_overflowed) drop_double_set();
    if ((kinds & kIntegerSets) != 0 && !ints_overflowed) drop_integer_sets();
}

void DistinctValues::add_budget(size_t later_budget) noexcept {
    // Merged columns hold the values of both, so they hold both byte budgets.
    set_budget = later_budget > SIZE_MAX - set_budget ? SIZE_MAX : set_budget + later_budget;
}

// --- Listing ----------------------------------------------------------------------------

DistinctFigures DistinctValues::finalize(int32_t type, bool pure, size_t keep) const {
    DistinctFigures figures;
    figures.estimate = sketch.estimate();
    DistinctListing& listing = figures.listing;
    std::vector<std::string>& values = listing.values;
    const bool texts_seen = !small_strings.empty() || !string_set.empty() || strings_overflowed;
    const bool numbers_seen = !double_set.empty() || doubles_overflowed || !int_set.empty() ||
                              !big_uint_set.empty() || ints_overflowed;
    switch (type) {
        case kTypeDatetime:
            // Arrow dates and times arrive as numbers, never as texts: there is
            // no text set to list, and listing it would publish a false count of 0.
            if (numbers_seen && !texts_seen) return figures;
            [[fallthrough]];
        case kTypeStr:
            if (strings_overflowed) return figures;
            values.reserve(small_strings.size() + string_set.size());
            values.insert(values.end(), small_strings.begin(), small_strings.end());
            for (const std::string_view s : string_set) values.emplace_back(s);
            break;
        case kTypeInt:
        case kTypeFloat:
            if (doubles_overflowed) return figures;
            if (!pure) {
                values.reserve(double_set.size());
                for (const double x : double_set) values.push_back(type == kTypeInt ? integer_text(x) : fixed_text(x));
            } else {
                if (ints_overflowed) return figures;
                values.reserve(int_set.size() + big_uint_set.size());
                for (const int64_t v : int_set) values.push_back(std::to_string(v));
                for (const uint64_t u : big_uint_set) values.push_back(std::to_string(u));
            }
            break;
        default:
            return figures;
    }
    listing.available = true;
    listing.exact_count = static_cast<int64_t>(values.size());
    // std::string compares through char_traits<char>, i.e. as unsigned bytes.
    if (keep < values.size()) {
        std::partial_sort(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(keep), values.end());
        values.resize(keep);
    } else {
        sort_unless_sorted(values.begin(), values.end());
    }
    return figures;
}

}  // namespace quarn

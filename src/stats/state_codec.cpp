/*
 * Turns the state of one column into bytes and back. The fields carry no names, so a reader must
 * take them in exactly the order its writer put them; a change on one side needs the same change
 * on the other. Writers choose short forms for what is empty or rare, and readers check ranges,
 * order and sums and report a bad state through the reader's fail. Distinct values travel in two
 * passes: first the values in a fixed order, later their counts in that same order, matched by
 * position alone. ListedValues carries the values between the two passes on reading.
 */
#include "stats/state_codec.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "stats/block_values.hpp"
#include "stats/sort_keys.hpp"

namespace quarn {

namespace {

// The largest rank a register can hold: the leading zeros of the 50 bits
// below the index, padded with ones, plus one.
constexpr uint8_t kSketchMaxRank = 64 - kSketchIndexBits + 1;

// How a sketch's registers are written.
enum SketchForm : uint8_t {
    // These numbers are the form byte in the written state, so giving one a new meaning changes
    // how states already stored are read.
    kSketchEmpty = 0,   // every register 0
    kSketchSparse = 1,  // the count of registers set, then each as (gap to the previous one, rank)
    // Ranks are not packed: a register goes out as the byte it is in memory, which lets the writer
    // copy the whole array at once.
    kSketchDense = 2,   // the 16384 registers, one byte each
};

// Flag bits of the distinct values.
constexpr uint8_t kStringsOverflowed = 1;
constexpr uint8_t kDoublesOverflowed = 2;
// Covers both integer sets, the signed values and those above INT64_MAX: read_distinct_values
// wants both empty when this bit is set.
constexpr uint8_t kIntsOverflowed = 4;

// Flag bits of the sketches past the exact sets.
constexpr uint8_t kTextSketches = 1;
// Stands for two sketches at once, the frequent numbers and the quantiles, which are written and
// read as a pair.
constexpr uint8_t kNumberSketches = 2;

// Flag bits of the exact integers.
constexpr uint8_t kPureInt64 = 1;
constexpr uint8_t kSumOverflowed = 2;
// Says whether the extremes follow. Without it the reader leaves min and max as a new
// ExactIntegers has them.
constexpr uint8_t kIntegersSeen = 4;

// Flag bits of the text lengths.
constexpr uint8_t kLengthsSeen = 1;
// Apart from kLengthsSeen because lengths can be seen and still sum to 0: with three empty texts,
// count is 3 and both extremes are 0, but no sum is written.
constexpr uint8_t kLengthSum = 2;

// Ascending 64-bit keys: the first whole, then each as its distance from the one before.
void write_ascending(ByteWriter& out, std::vector<uint64_t>& keys) {
    // Sorts the caller's vector in place. The keys must be distinct, since read_ascending refuses
    // a distance of 0 after the first key.
    sort_unless_sorted(keys.begin(), keys.end());
    out.varint(keys.size());
    uint64_t previous = 0;
    for (const uint64_t key : keys) {
        // Since previous starts at 0, the first key comes out whole: 5, 9, 1000 is written as 5,
        // 4, 991. Close keys thus give small numbers, which a varint holds in few bytes.
        out.varint(key - previous);
        previous = key;
    }
}

void duplicate(ByteReader& in, const char* what) { in.fail(std::string(what) + ": a value listed twice"); }

// Reads what write_ascending wrote, handing each key to keep(key, in); at most
// `cap` keys, each above the one before.
template <typename Keep>
void read_ascending(ByteReader& in, size_t cap, const char* what, Keep keep) {
    // The 1 is the fewest bytes a key can take, as a varint is never shorter than one byte.
    const size_t count = in.read_count(cap, 1, what);
    uint64_t key = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint64_t distance = in.varint();
        // The first key may be 0, as INT64_MIN is once mapped by int_key, so only later distances
        // have to be above 0.
        if (i > 0 && distance == 0) duplicate(in, what);
        // Without the overflow check a large distance could wrap round to a smaller key and break
        // the ascending order that callers count on to rule out duplicates. Only the key is handed
        // to keep; a callback that needs the reader captures it.
        if (__builtin_add_overflow(key, distance, &key)) in.fail(std::string(what) + ": a key beyond 64 bits");
        keep(key);
    }
}

// Integers written through their offset from INT64_MIN, so that ascending
// order as unsigned keys is ascending order of the integers.
uint64_t int_key(int64_t v) noexcept { return static_cast<uint64_t>(v) ^ (uint64_t{1} << 63); }
// Flipping the top bit twice gives back the same number, so this undoes int_key: key 0 is
// INT64_MIN, key 2^63 is 0, and the largest key is INT64_MAX.
int64_t int_of_key(uint64_t key) noexcept { return static_cast<int64_t>(key ^ (uint64_t{1} << 63)); }


}  // namespace

// --- Counts, moments, extremes, lengths ----------------------------------------------

void write_cell_counts(ByteWriter& out, const CellCounts& counts) {
    out.varint(static_cast<uint64_t>(counts.total));
    out.varint(static_cast<uint64_t>(counts.nulls));
    out.varint(static_cast<uint64_t>(counts.mismatches));
    out.varint(static_cast<uint64_t>(counts.values));
    out.varint(static_cast<uint64_t>(counts.wrong_width));
}

CellCounts read_cell_counts(ByteReader& in) {
    CellCounts counts;
    counts.total = in.count64("cell count");
    counts.nulls = in.count64("null count");
    counts.mismatches = in.count64("mismatch count");
    counts.values = in.count64("value count");
    counts.wrong_width = in.count64("wrong-width count");
    // The four parts must split the total exactly: 10 cells may be 2 nulls, 1 mismatch and 7
    // values, but not 2, 1 and 6. Each addition is checked, so parts too large for 64 bits fail
    // instead of wrapping round to a sum that happens to match. Later readers use this total as
    // the limit for their own counts.
    int64_t sum = 0;
    if (__builtin_add_overflow(counts.nulls, counts.mismatches, &sum) ||
        __builtin_add_overflow(sum, counts.values, &sum) || __builtin_add_overflow(sum, counts.wrong_width, &sum) ||
        sum != counts.total) {
        in.fail("cell counts: nulls, mismatches, values and wrong-width cells do not add up to the " +
                std::to_string(counts.total) + " cells");
    }
    return counts;
}

void write_moments(ByteWriter& out, const Moments& moments) {
    out.varint(static_cast<uint64_t>(moments.n));
    // The reader stops at the same point on a count of 0, so both returns must stay together.
    if (moments.n == 0) return;  // an empty state's sums are all zero
    out.f64(moments.mean);
    out.f64(moments.m2);
    out.f64(moments.m3);
    out.f64(moments.m4);
}

Moments read_moments(ByteReader& in) {
    Moments moments;
    moments.n = in.count64("moments: count");
    if (moments.n == 0) return moments;
    moments.mean = in.f64();
    moments.m2 = in.f64();
    moments.m3 = in.f64();
    moments.m4 = in.f64();
    return moments;
}

// A range is written only once a number was seen (min <= max); a new range
// is a byte.
void write_value_range(ByteWriter& out, const ValueRange& range) {
    // A NaN on either side makes this comparison false, so such a range is written as not seen.
    const bool seen = range.min <= range.max;
    out.boolean(seen);
    if (!seen) return;
    out.f64(range.min);
    out.f64(range.max);
}

ValueRange read_value_range(ByteReader& in) {
    ValueRange range;
    if (!in.boolean("value range: seen")) return range;
    range.min = in.f64();
    range.max = in.f64();
    // Written as a negated <= and not as min > max, because a NaN makes both comparisons false and
    // only this form refuses it.
    if (!(range.min <= range.max)) in.fail("value range: a minimum above its maximum");
    return range;
}

// The extremes only once an integer was seen (min <= max); the sum always.
void write_exact_integers(ByteWriter& out, const ExactIntegers& integers) {
    const bool seen = integers.min <= integers.max;
    out.u8(static_cast<uint8_t>((integers.is_pure_int64 ? kPureInt64 : 0) |
                                (integers.sum_overflowed ? kSumOverflowed : 0) | (seen ? kIntegersSeen : 0)));
    if (seen) {
        out.signed_varint(integers.min);
        out.signed_varint(integers.max);
    }
    // Written outside the branch because the reader takes it whatever the flags say, also when no
    // integer was seen.
    out.signed_varint(integers.sum);
}

ExactIntegers read_exact_integers(ByteReader& in) {
    ExactIntegers integers;
    const uint8_t flags = in.flags(kPureInt64 | kSumOverflowed | kIntegersSeen, "exact integers");
    integers.is_pure_int64 = (flags & kPureInt64) != 0;
    integers.sum_overflowed = (flags & kSumOverflowed) != 0;
    if ((flags & kIntegersSeen) != 0) {
        integers.min = in.signed_varint();
        integers.max = in.signed_varint();
        // A seen range with min above max would be taken by write_exact_integers for one that saw
        // nothing, so it could not be written back as read.
        if (integers.min > integers.max) in.fail("exact integers: a minimum above its maximum");
    }
    integers.sum = in.signed_varint();
    return integers;
}

// The count always; the sum when not zero; the extremes once a length was seen.
void write_text_lengths(ByteWriter& out, const TextLengths& lengths) {
    const bool seen = lengths.seen();
    // The sum is left out at 0, which spares the eight bytes of a double for columns without text.
    const bool sum = lengths.sum != 0.0;
    out.u8(static_cast<uint8_t>((seen ? kLengthsSeen : 0) | (sum ? kLengthSum : 0)));
    out.varint(static_cast<uint64_t>(lengths.count));
    if (sum) out.f64(lengths.sum);
    if (!seen) return;
    out.varint(static_cast<uint64_t>(lengths.min));
    out.varint(static_cast<uint64_t>(lengths.max));
}

TextLengths read_text_lengths(ByteReader& in) {
    TextLengths lengths;
    const uint8_t flags = in.flags(kLengthsSeen | kLengthSum, "text lengths");
    lengths.count = in.count64("text lengths: count");
    if ((flags & kLengthSum) != 0) {
        lengths.sum = in.f64();
        // The writer drops the flag for a sum of 0, so a listed sum has to be above it. The
        // negated form also refuses NaN.
        if (!(lengths.sum > 0.0)) in.fail("text lengths: a sum that is not positive");
    }
    if ((flags & kLengthsSeen) == 0) return lengths;
    lengths.min = in.count64("text lengths: shortest");
    lengths.max = in.count64("text lengths: longest");
    if (lengths.min > lengths.max) in.fail("text lengths: the shortest above the longest");
    return lengths;
}

// --- The cardinality sketch ----------------------------------------------------------

void write_sketch(ByteWriter& out, const CardinalitySketch& sketch) {
    const auto& registers = sketch.registers;
    // The number of set registers picks the form, and in the sparse form it is also the count the
    // reader loops over.
    const auto set = static_cast<size_t>(
        std::count_if(registers.begin(), registers.end(), [](uint8_t r) { return r != 0; }));
    if (set == 0) {
        out.u8(kSketchEmpty);
        return;
    }
    // A set register takes 2 or 3 bytes sparse: from a third of them on, dense is as small.
    if (set * 3 >= kSketchRegisters) {
        out.u8(kSketchDense);
        out.raw(registers.data(), registers.size());
        return;
    }
    out.u8(kSketchSparse);
    out.varint(set);
    // Gaps are counted from the register after the last one written, so neighbours have a gap of
    // 0. Registers 5, 6 and 200 give the gaps 5, 0 and 193.
    size_t next = 0;  // the first index the next set register may have
    for (size_t j = 0; j < kSketchRegisters; ++j) {
        if (registers[j] == 0) continue;
        out.varint(j - next);
        out.u8(registers[j]);
        next = j + 1;
    }
}

void read_sketch(ByteReader& in, CardinalitySketch& sketch) {
    // The empty and sparse forms touch only the registers they list, so the caller must pass a
    // sketch whose registers are all 0; anything left in it would stay there as if it had been
    // read.
    const uint8_t form = in.u8();
    auto check_rank = [&in](uint8_t rank) {
        if (rank > kSketchMaxRank) {
            in.fail("sketch: a register of rank " + std::to_string(rank) + " (the largest is " +
                    std::to_string(kSketchMaxRank) + ")");
        }
    };
    switch (form) {
        case kSketchEmpty: return;
        case kSketchDense: {
            const std::string_view bytes = in.raw(kSketchRegisters, "sketch registers");
            for (size_t j = 0; j < kSketchRegisters; ++j) {
                // A rank of 0 is allowed here, unlike in the sparse form, because a dense sketch
                // lists the unset registers too.
                sketch.registers[j] = static_cast<uint8_t>(bytes[j]);
                check_rank(sketch.registers[j]);
            }
            return;
        }
        case kSketchSparse: {
            // The 2 is the fewest bytes an entry takes: one for its gap and one for its rank.
            const size_t set = in.read_count(kSketchRegisters, 2, "sketch: registers set");
            size_t next = 0;
            for (size_t i = 0; i < set; ++i) {
                const uint64_t gap = in.varint();
                // Checked on the 64-bit gap before it is narrowed and used as an index. As next is
                // at most 16384 the subtraction cannot wrap; once the last register has been
                // listed it gives 0 and any further gap fails. The write to registers below relies
                // on fail not returning.
                if (gap >= kSketchRegisters - next) in.fail("sketch: a register index beyond the last one");
                const size_t j = next + static_cast<size_t>(gap);
                const uint8_t rank = in.u8();
                // The sparse writer skips registers holding 0, so a listed 0 cannot come from it.
                if (rank == 0) in.fail("sketch: a register listed as set holds 0");
                check_rank(rank);
                sketch.registers[j] = rank;
                next = j + 1;
            }
            return;
        }
        default: in.fail("sketch: unknown form " + std::to_string(form));
    }
}

// --- The distinct values -------------------------------------------------------------

void write_distinct_values(ByteWriter& out, const DistinctValues& distinct) {
    // Only values are written here. Their counts follow later through write_value_counts, which
    // goes through the same sets in the same order; adding, dropping or moving a set means
    // changing both functions and both readers.
    out.varint(distinct.set_budget);
    out.u8(static_cast<uint8_t>((distinct.strings_overflowed ? kStringsOverflowed : 0) |
                                (distinct.doubles_overflowed ? kDoublesOverflowed : 0) |
                                (distinct.ints_overflowed ? kIntsOverflowed : 0)));
    // The small list in its own order (a read rebuilds its index from it).
    out.varint(distinct.small_strings.size());
    for (const std::string& s : distinct.small_strings) out.text(s);
    // The set has no order of its own to rely on, so views of its texts are sorted, which spares
    // copying them. The views point into string_set, which must not change until they are written.
    std::vector<std::string_view> texts(distinct.string_set.begin(), distinct.string_set.end());
    sort_unless_sorted(texts.begin(), texts.end());
    out.varint(texts.size());
    for (const std::string_view s : texts) out.text(s);

    // One buffer serves the three number sets in turn. It is cleared or assigned anew each time,
    // because write_ascending leaves its sorted keys behind.
    std::vector<uint64_t> keys;
    keys.reserve(std::max(distinct.double_set.size(), distinct.int_set.size()));
    // The keys are the bits of the doubles, so they ascend as unsigned numbers and not in numeric
    // order: negative values come after the positive ones. in_numeric_order puts that right after
    // reading.
    for (const double x : distinct.double_set) keys.push_back(FlatKey<double>::raw(x));
    write_ascending(out, keys);
    keys.clear();
    for (const int64_t v : distinct.int_set) keys.push_back(int_key(v));
    write_ascending(out, keys);
    // These values are unsigned already and serve as their own keys.
    keys.assign(distinct.big_uint_set.begin(), distinct.big_uint_set.end());
    write_ascending(out, keys);
    write_sketch(out, distinct.sketch);
}

void read_distinct_values(ByteReader& in, DistinctValues& distinct, ListedValues& listed) {
    const uint64_t budget = in.varint();
    // The limit matters only where size_t is narrower than 64 bits; a plain cast there would cut a
    // large budget down to some unrelated small one.
    distinct.set_budget = budget > SIZE_MAX ? SIZE_MAX : static_cast<size_t>(budget);
    const uint8_t flags =
        in.flags(kStringsOverflowed | kDoublesOverflowed | kIntsOverflowed, "distinct values");
    distinct.strings_overflowed = (flags & kStringsOverflowed) != 0;
    distinct.doubles_overflowed = (flags & kDoublesOverflowed) != 0;
    distinct.ints_overflowed = (flags & kIntsOverflowed) != 0;

    // One running total for the small list and the set together, so the byte cap holds for all
    // texts of the column and not just for each one.
    size_t text_bytes = 0;
    auto take_text = [&](const char* what) {
        const std::string_view s = in.text(TEXT_SET_BYTE_CAP, what);
        text_bytes += s.size();
        if (text_bytes > TEXT_SET_BYTE_CAP) in.fail(std::string(what) + ": more bytes than a text set keeps");
        return s;
    };
    const size_t small = in.read_count(SMALL_STRINGS_MAX, 1, "distinct texts (small list)");
    for (size_t i = 0; i < small; ++i) {
        // The 1 is a count to start with; read_value_counts writes the real ones over
        // small_counts. A false result means the text is in the list already.
        if (!distinct.restore_small_text(take_text("distinct texts (small list)"), 1)) {
            duplicate(in, "distinct texts (small list)");
        }
    }
    // The sets are filled with their counts (read_value_counts); here their
    // values are only checked: each above the one before, so none twice.
    const size_t texts = in.read_count(DISTINCT_CAP, 1, "distinct texts");
    listed.texts.reserve(texts);
    for (size_t i = 0; i < texts; ++i) {
        const std::string_view text = take_text("distinct texts");
        // Strictly ascending order proves without a lookup that no text comes twice. Equal texts
        // are told apart from misplaced ones only to give the right message.
        if (i > 0 && text <= listed.texts.back()) {
            if (text == listed.texts.back()) duplicate(in, "distinct texts");
            in.fail("distinct texts: not in ascending order");
        }
        listed.texts.push_back(text);
    }
    // Texts are held either in the small list or in the set, so a state that fills both is
    // refused.
    if (small > 0 && texts > 0) in.fail("distinct texts: both the small list and the set hold texts");

    // The two zeros differ in their bits, so they pass the distance check of read_ascending as two
    // keys. This flag catches the second one.
    bool zero = false;  // +0.0 and -0.0 are one value
    read_ascending(in, DISTINCT_CAP, "distinct doubles", [&](uint64_t key) {
        const double x = FlatKey<double>::value(key);
        if (!is_finite_number(x)) in.fail("distinct doubles: a value that is not finite");
        if (x == 0.0) {
            if (zero) duplicate(in, "distinct doubles");
            zero = true;
        }
        listed.doubles.push_back(x);
    });
    read_ascending(in, DISTINCT_CAP, "distinct integers", [&](uint64_t key) {
        listed.ints.push_back(int_of_key(key));
    });
    // Both integer sets share one DISTINCT_CAP: what the first took is gone for the second. The
    // subtraction cannot wrap, as the call before kept at most DISTINCT_CAP values in a list that
    // starts out empty.
    read_ascending(in, DISTINCT_CAP - listed.ints.size(), "distinct integers above INT64_MAX",
                   [&](uint64_t key) {
                       // A value up to INT64_MAX belongs to the signed set. Accepting it here
                       // could hold one integer in both sets and count it as two distinct values.
                       if (key <= static_cast<uint64_t>(INT64_MAX)) {
                           in.fail("distinct integers above INT64_MAX: a value that is not above it");
                       }
                       listed.big_uints.push_back(key);
                   });
    // Overflowed and empty go together for each kind of value: once a set has given up, its values
    // are no longer listed.
    if ((distinct.strings_overflowed && (small > 0 || texts > 0)) ||
        (distinct.doubles_overflowed && !listed.doubles.empty()) ||
        (distinct.ints_overflowed && (!listed.ints.empty() || !listed.big_uints.empty()))) {
        in.fail("distinct values: a set marked as overflowed holds values");
    }
    read_sketch(in, distinct.sketch);
}

// --- The value counts and the sketches past them ---------------------------------------

namespace {

// The values of a set in the order write_distinct_values lists them, with their counts.
template <typename T, typename Key>
std::vector<std::pair<uint64_t, uint64_t>> keyed_counts(const FlatSet<T>& set, Key key) {
    // The key must be the one write_distinct_values uses for the same set, or counts would be
    // attached to the wrong values on reading. Pairs sort by key first, and as keys in a set are
    // distinct the count never decides the order.
    std::vector<std::pair<uint64_t, uint64_t>> counted;
    counted.reserve(set.size());
    for (auto it = set.begin(); it != set.end(); ++it) counted.emplace_back(key(*it), it.count());
    sort_unless_sorted(counted.begin(), counted.end());
    return counted;
}

std::vector<std::pair<std::string_view, uint64_t>> text_counts(const StringSet& set) {
    // Sorting by text gives the order in which write_distinct_values lists the same set, which is
    // all that ties a count to its text.
    std::vector<std::pair<std::string_view, uint64_t>> counted;
    counted.reserve(set.size());
    for (auto it = set.begin(); it != set.end(); ++it) counted.emplace_back(*it, it.count());
    sort_unless_sorted(counted.begin(), counted.end());
    return counted;
}

uint64_t double_key(double x) noexcept { return FlatKey<double>::raw(x); }

// Doubles listed by their bits ascending (the positive ones ascending, then
// the negative ones descending), with their counts, put in numeric order:
// the restored set then lists them as finalize wants them.
void in_numeric_order(std::vector<double>& values, uint64_t* counts) {
    // Traced with 1, 2, -1, -3: the negatives start at index 2, reversing them gives 1, 2, -3, -1,
    // and the rotation gives -3, -1, 1, 2. The counts take the same steps to stay with their
    // values. signbit is used and not x < 0 so that -0.0 falls among the negatives, where its bits
    // put it. With no negative value nothing moves.
    const size_t negative = static_cast<size_t>(
        std::find_if(values.begin(), values.end(), [](double x) { return std::signbit(x); }) - values.begin());
    const size_t n = values.size();
    std::reverse(values.begin() + static_cast<std::ptrdiff_t>(negative), values.end());
    std::reverse(counts + negative, counts + n);
    std::rotate(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(negative), values.end());
    std::rotate(counts, counts + negative, counts + n);
}

void write_frequent_items(ByteWriter& out, const FrequentItems& items, bool texts) {
    out.varint(items.total);
    if (items.total == 0) return;
    out.varint(items.error);
    out.varint(items.items.size());
    // Items go out in the order they are held. The reader wants them ascending by key, and by text
    // where keys are equal, so they must already be kept that way.
    for (const FrequentItem& item : items.items) {
        if (texts) {
            out.text(item.text);  // its key is its hash, computed again on reading
        } else {
            out.varint(item.key);
        }
        out.varint(item.count);
    }
}

FrequentItems read_frequent_items(ByteReader& in, bool texts, int64_t cells, const char* what) {
    FrequentItems items;
    items.total = in.varint();
    // cells comes from a checked count and is not negative, so the cast keeps its value.
    if (items.total > static_cast<uint64_t>(cells)) in.fail(std::string(what) + ": more values than the column's cells");
    if (items.total == 0) return items;
    items.error = in.varint();
    if (items.error > items.total) in.fail(std::string(what) + ": an error bound above the values counted");
    const size_t count = in.read_count(FREQUENT_ITEMS_KEPT, 2, what);
    uint64_t sum = 0;
    for (size_t i = 0; i < count; ++i) {
        FrequentItem item;
        if (texts) {
            item.text = std::string(in.text(in.left(), what));
            item.key = hash_bytes(item.text.data(), item.text.size());
        } else {
            item.key = in.varint();
            if (!is_finite_number(number_of_order_key(item.key))) in.fail(std::string(what) + ": a value that is not finite");
        }
        item.count = in.varint();
        // sum never passes total, so the subtraction cannot wrap. With a total of 10 and 7 counted
        // so far, a count of 3 is accepted and 4 is refused. The listed counts may add up to less
        // than the total.
        if (item.count == 0 || item.count > items.total - sum) {
            in.fail(std::string(what) + ": counts of 0 or beyond the values counted");
        }
        sum += item.count;
        if (!items.items.empty()) {
            const FrequentItem& last = items.items.back();
            // Different texts can share a hash, so equal keys are allowed when the texts ascend.
            // For numbers the text stays empty, and equal keys always fail.
            if (!(last.key < item.key || (last.key == item.key && last.text < item.text))) {
                in.fail(std::string(what) + ": values out of order or listed twice");
            }
        }
        items.items.push_back(std::move(item));
    }
    return items;
}

void write_quantile_sketch(ByteWriter& out, const QuantileSketch& sketch) {
    out.varint(sketch.count);
    if (sketch.count == 0) return;
    // A generator that still holds its seed gives 0 here and takes a single byte.
    out.varint(sketch.rng ^ QUANTILE_SKETCH_SEED);
    out.varint(sketch.levels.size());
    for (const std::vector<double>& level : sketch.levels) {
        out.varint(level.size());
        for (const double x : level) out.f64(x);
    }
    // The sampler: the level values enter at, those waiting, and the open group.
    out.varint(sketch.entry_level);
    out.varint(sketch.entering.size());
    for (const double x : sketch.entering) out.f64(x);
    // At level 0 no group is written; the reader skips these fields on the same condition.
    if (sketch.entry_level == 0) return;
    out.varint(sketch.group_pick);
    out.varint(sketch.group_seen);
    // One value stands for the open group. With group_pick 1 and group_seen 3 the pick has been
    // passed and picked is written; with group_pick 5 it is still to come and last is written. The
    // reader puts this value in both fields, so writing the state again gives the same bytes.
    if (sketch.group_seen > 0) out.f64(sketch.group_pick < sketch.group_seen ? sketch.picked : sketch.last);
}

QuantileSketch read_quantile_sketch(ByteReader& in, int64_t cells) {
    QuantileSketch sketch;
    const uint64_t count = in.varint();
    if (count > static_cast<uint64_t>(cells)) in.fail("quantile sketch: more values than the column's cells");
    if (count == 0) return sketch;
    sketch.rng = in.varint() ^ QUANTILE_SKETCH_SEED;
    const size_t height = in.read_count(64, 1, "quantile sketch: levels");
    sketch.levels.resize(height);
    // held counts the values in the levels, room what the levels may hold together, and weight how
    // many of the counted values they stand for.
    size_t held = 0;
    size_t room = 0;
    uint64_t weight = 0;
    // Adds `size` values of weight 2^h to the weight read so far, or fails.
    auto weigh = [&](size_t h, size_t size) {
        // The order of the tests matters: h below 63 keeps the shifts in range, and size up to
        // count >> h keeps size * 2^h from overflowing, so the last subtraction cannot wrap. With
        // count 100 and weight 60, five values at level 3 add 40 and just fit; six would add 48
        // and fail. An empty level passes at any height.
        if (size > 0 && (h >= 63 || size > (count >> h) || weight > count - (uint64_t{size} << h))) {
            in.fail("quantile sketch: weights beyond its count");
        }
        weight += uint64_t{size} << h;
    };
    auto value = [&in]() {
        const double x = in.f64();
        if (!is_finite_number(x)) in.fail("quantile sketch: a value that is not finite");
        return x;
    };
    for (size_t h = 0; h < height; ++h) {
        const size_t size = in.read_count(in.left() / 8, 8, "quantile sketch: values of a level");
        std::vector<double>& level = sketch.levels[h];
        for (size_t i = 0; i < size; ++i) {
            const double x = value();
            // Equal neighbours are fine, since a level may hold the same number more than once.
            if (!level.empty() && x < level.back()) in.fail("quantile sketch: a level out of order");
            level.push_back(x);
        }
        held += size;
        room += QuantileSketch::capacity(h, height);
        weigh(h, size);
    }
    // The levels share their room: one may hold more than its own capacity as long as the total
    // fits, and QUANTILE_SKETCH_K is the least room given.
    room = std::max<size_t>(room, QUANTILE_SKETCH_K);
    if (held > room) in.fail("quantile sketch: more values than its levels hold");
    const uint64_t entry = in.varint();
    // The bound of 63 keeps the shift by entry below within 64 bits.
    if (entry >= 63 || entry > QuantileSketch::sampled_levels(height)) {
        in.fail("quantile sketch: values entering above the sampled levels");
    }
    sketch.entry_level = static_cast<uint32_t>(entry);
    // held was just checked against room, so this difference cannot wrap. Waiting values share the
    // room left by the levels.
    const size_t entering = in.read_count(room - held, 8, "quantile sketch: values entering");
    for (size_t i = 0; i < entering; ++i) sketch.entering.push_back(value());
    weigh(entry, entering);
    if (entry > 0) {
        // A group at entry level 3 spans 2^3 = 8 values, so pick and seen run from 0 to 7; a seen
        // of 8 would mean a group that is complete and no longer open.
        const uint64_t group = uint64_t{1} << entry;
        sketch.group_pick = in.varint();
        sketch.group_seen = in.varint();
        if (sketch.group_pick >= group || sketch.group_seen >= group) {
            in.fail("quantile sketch: an open group beyond its size");
        }
        if (sketch.group_seen > 0) {
            sketch.picked = value();
            sketch.last = sketch.picked;
            if (sketch.group_seen > count - weight) in.fail("quantile sketch: weights beyond its count");
            // The values of an open group have not been merged into one heavier value yet, so each
            // counts as 1.
            weight += sketch.group_seen;
        }
    }
    // Levels, waiting values and open group must account for the whole count. More than that was
    // refused on the way, so this catches the states with too little.
    if (weight != count) in.fail("quantile sketch: weights that do not add up to its count");
    sketch.count = count;
    return sketch;
}

}  // namespace

void write_value_counts(ByteWriter& out, const DistinctValues& distinct) {
    // Bare counts without their values: each belongs to the value at the same place in
    // write_distinct_values, small list first.
    for (const uint64_t c : distinct.small_counts) out.varint(c);
    for (const auto& entry : text_counts(distinct.string_set)) out.varint(entry.second);
    for (const auto& entry : keyed_counts(distinct.double_set, double_key)) out.varint(entry.second);
    for (const auto& entry : keyed_counts(distinct.int_set, int_key)) out.varint(entry.second);
    for (const auto& entry : keyed_counts(distinct.big_uint_set, [](uint64_t u) { return u; })) out.varint(entry.second);
    // One byte says which sketches follow: most columns have none.
    const bool texts = !distinct.beyond.texts.empty();
    const bool numbers = !distinct.beyond.numbers.empty();
    out.u8(static_cast<uint8_t>((texts ? kTextSketches : 0) | (numbers ? kNumberSketches : 0)));
    if (texts) write_frequent_items(out, distinct.beyond.texts, true);
    if (numbers) {
        write_frequent_items(out, distinct.beyond.numbers, false);
        write_quantile_sketch(out, distinct.beyond.quantiles);
    }
}

void read_value_counts(ByteReader& in, DistinctValues& distinct, int64_t cells, ListedValues& listed) {
    // Each count is at least 1 (the value was seen) and at most the column's cells.
    uint64_t counted = 0;
    // counted runs on over all sets, so the counts of all distinct values together stay within the
    // column's cells. It never passes cells, which keeps the subtraction from wrapping.
    auto take = [&](const char* what) {
        const uint64_t c = in.varint();
        if (c == 0 || c > static_cast<uint64_t>(cells) - counted) {
            in.fail(std::string(what) + ": a count of 0 or beyond the column's cells");
        }
        counted += c;
        return c;
    };
    for (uint64_t& c : distinct.small_counts) c = take("value counts (small list)");
    std::vector<uint64_t> counts;
    // One buffer is used again for each set, so the returned pointer is good only until the next
    // call. Each restore must take its counts before another set is read.
    auto take_all = [&](size_t n, const char* what) {
        counts.resize(n);
        for (uint64_t& c : counts) c = take(what);
        return counts.data();
    };
    distinct.string_set.restore(listed.texts, take_all(listed.texts.size(), "value counts (texts)"));
    std::vector<double>& doubles = listed.doubles;
    // The counts are read in the written order, by bits, and only then are values and counts
    // reordered together. Sorting the doubles before this read would pair them with the wrong
    // counts.
    uint64_t* double_counts = take_all(doubles.size(), "value counts (doubles)");
    in_numeric_order(doubles, double_counts);
    distinct.double_set.restore(doubles.data(), double_counts, doubles.size());
    distinct.int_set.restore(listed.ints.data(), take_all(listed.ints.size(), "value counts (integers)"),
                             listed.ints.size());
    distinct.big_uint_set.restore(listed.big_uints.data(),
                                  take_all(listed.big_uints.size(), "value counts (integers above INT64_MAX)"),
                                  listed.big_uints.size());
    const uint8_t sketches = in.flags(kTextSketches | kNumberSketches, "value sketches");
    if ((sketches & kTextSketches) != 0) {
        distinct.beyond.texts = read_frequent_items(in, true, cells, "frequent texts");
        // The writer sets the flag only for a sketch that is not empty, so a flagged empty one is
        // refused.
        if (distinct.beyond.texts.empty()) in.fail("frequent texts: listed but empty");
    }
    if ((sketches & kNumberSketches) != 0) {
        distinct.beyond.numbers = read_frequent_items(in, false, cells, "frequent numbers");
        distinct.beyond.quantiles = read_quantile_sketch(in, cells);
        if (distinct.beyond.numbers.empty()) in.fail("frequent numbers: listed but empty");
    }
    // Sketches take over where an exact set gave up. Doubles and integers share the number
    // sketches, so either of their flags is enough to allow them.
    if ((!distinct.beyond.texts.empty() && !distinct.strings_overflowed) ||
        (!distinct.beyond.numbers.empty() && !distinct.doubles_overflowed && !distinct.ints_overflowed)) {
        in.fail("value sketches: values past an exact set that has not given up");
    }
    // Both sketches count the same numbers. Without number sketches both sides are 0 and the test
    // passes.
    if (distinct.beyond.numbers.total != distinct.beyond.quantiles.count) {
        in.fail("value sketches: the frequent numbers and the quantile sketch count different values");
    }
}

// --- The sample ----------------------------------------------------------------------

// The generator as its difference (xor) from the seed: one byte while no
// number has moved it.
void write_sample(ByteWriter& out, const Sample& sample) {
    out.varint(sample.values.size());
    for (const double x : sample.values) out.f64(x);
    out.varint(sample.rng ^ SAMPLE_RNG_SEED);
    out.varint(static_cast<uint64_t>(sample.seen));
}

Sample read_sample(ByteReader& in) {
    Sample sample;
    const size_t count = in.read_count(SAMPLE_SIZE, 8, "sample: values");
    for (size_t i = 0; i < count; ++i) {
        const double x = in.f64();
        if (!is_finite_number(x)) in.fail("sample: a value that is not finite");
        sample.values.push_back(x);
    }
    // The same xor as in write_sample undoes it: a stored 0 gives back the seed itself.
    sample.rng = in.varint() ^ SAMPLE_RNG_SEED;
    sample.seen = in.count64("sample: numbers seen");
    return sample;
}

// --- The meanings -------------------------------------------------------------------

namespace {

// The first byte of the meanings: the Arrow time unit in the low four bits,
// then these flags.
constexpr uint8_t kArrowUnitBits = 0x0F;
// Sits just above the unit's four bits: a head byte of 0x32 means unit 2, UTC, and counts that
// follow.
constexpr uint8_t kArrowUtc = 0x10;
constexpr uint8_t kCountsFollow = 0x20;
// Flag bits of a time span.
constexpr uint8_t kTracksDistinct = 1;
constexpr uint8_t kDistinctFull = 2;

// A signed value as an order-keeping unsigned key, for write_ascending.
uint64_t ordered_key(int64_t v) noexcept { return static_cast<uint64_t>(v) ^ (uint64_t{1} << 63); }

void write_instant(ByteWriter& out, Instant at) {
    out.signed_varint(at.seconds);
    // A negative value would turn into one above four billion through this cast, which
    // read_instant refuses. Moments before the epoch therefore need nanos that count forward: a
    // quarter second before it is seconds -1 and nanos 750000000.
    out.varint(static_cast<uint32_t>(at.nanos));
}

Instant read_instant(ByteReader& in) {
    Instant at;
    at.seconds = in.signed_varint();
    const uint64_t nanos = in.varint();
    if (nanos >= 1000000000) in.fail("time span: nanoseconds beyond a second");
    at.nanos = static_cast<int32_t>(nanos);
    return at;
}

// The count, min and max, the level, the buckets ascending and the distinct raw values.
void write_time_span(ByteWriter& out, const TimeSpan& span) {
    out.varint(static_cast<uint64_t>(span.count));
    if (span.count > 0) {
        write_instant(out, span.min);
        write_instant(out, span.max);
        out.u8(static_cast<uint8_t>(span.level));
        // Buckets are written sorted by key because the reader takes strictly ascending keys as
        // proof that none comes twice.
        const std::vector<TimeBucket> buckets = span.sorted_buckets();
        out.varint(buckets.size());
        for (const TimeBucket& b : buckets) {
            out.signed_varint(b.key);
            out.varint(static_cast<uint64_t>(b.count));
        }
    }
    // Written even when count is 0, since a span may track distinct values before it has seen one.
    out.u8(static_cast<uint8_t>((span.track_distinct ? kTracksDistinct : 0) | (span.distinct_full ? kDistinctFull : 0)));
    std::vector<uint64_t> keys;
    keys.reserve(span.distinct.size());
    for (const int64_t v : span.distinct) keys.push_back(ordered_key(v));
    write_ascending(out, keys);
}

void read_time_span(ByteReader& in, TimeSpan& span) {
    const int64_t count = in.count64("time span: count");
    Instant lo;
    Instant hi;
    int level = 0;
    std::vector<TimeBucket> buckets;
    if (count > 0) {
        lo = read_instant(in);
        hi = read_instant(in);
        level = in.u8();
        if (level > 63) in.fail("time span: a bucket level beyond 63");
        const size_t n = in.read_count(TIME_BUCKETS_MAX, 2, "time span: buckets");
        int64_t previous = INT64_MIN;
        for (size_t i = 0; i < n; ++i) {
            TimeBucket b;
            b.key = in.signed_varint();
            b.count = in.count64("time span: bucket count");
            // The first bucket is exempt, because its key may be INT64_MIN, the value previous
            // starts with.
            if (i > 0 && b.key <= previous) in.fail("time span: buckets out of order");
            previous = b.key;
            buckets.push_back(b);
        }
    }
    // restore is called for an empty span too, with no buckets and level 0, so its check covers
    // both cases.
    if (!span.restore(count, lo, hi, level, buckets)) in.fail("time span: buckets that do not add up to its count");
    const uint8_t flags = in.flags(kTracksDistinct | kDistinctFull, "time span");
    span.track_distinct = (flags & kTracksDistinct) != 0;
    span.distinct_full = (flags & kDistinctFull) != 0;
    read_ascending(in, TIME_DISTINCT_MAX, "time span: distinct values", [&](uint64_t key) {
        if (!span.distinct.insert(static_cast<int64_t>(key ^ (uint64_t{1} << 63)))) duplicate(in, "time span: distinct values");
    });
    // A set that became full no longer lists its values, so the flag and listed values exclude
    // each other.
    if (span.distinct_full && !span.distinct.empty()) in.fail("time span: a full distinct set holds values");
}

}  // namespace

// Decides whether a span is written at all. Any state of a span that must survive with a count of
// 0 has to be tested here, or it is lost on writing.
bool span_in_use(const TimeSpan& span) {
    return span.count > 0 || span.track_distinct || span.distinct_full || !span.distinct.empty();
}

// PERF NOTE: a column without meanings (most of a wide table) takes two bytes:
// the counts only follow when one is not 0, a span only when it is in use.
void write_text_meanings(ByteWriter& out, const TextMeanings& meanings) {
    // The order here is the written order and must match the list of pointers in
    // read_text_meanings. A swap on one side would go unnoticed, as all seven are plain counts.
    const int64_t others[] = {meanings.zoned, meanings.spaced, meanings.empty, meanings.zeros, meanings.negatives,
                              meanings.epoch_seconds, meanings.epoch_millis};
    bool counts = false;
    for (const int64_t n : meanings.shapes) counts = counts || n != 0;
    for (const int64_t n : meanings.meanings) counts = counts || n != 0;
    for (const int64_t n : others) counts = counts || n != 0;
    out.u8(static_cast<uint8_t>(static_cast<uint8_t>(meanings.arrow_unit) | (meanings.arrow_utc ? kArrowUtc : 0) |
                                (counts ? kCountsFollow : 0)));
    if (counts) {
        for (const int64_t n : meanings.shapes) out.varint(static_cast<uint64_t>(n));
        for (const int64_t n : meanings.meanings) out.varint(static_cast<uint64_t>(n));
        for (const int64_t n : others) out.varint(static_cast<uint64_t>(n));
    }
    // Bit i stands for span i, so spans 0 and 2 in use give 5. The spans follow in ascending order
    // of their bits, and one byte has room for eight of them.
    uint8_t in_use = 0;
    for (size_t i = 0; i < meanings.spans.size(); ++i) {
        if (span_in_use(meanings.spans[i])) in_use = static_cast<uint8_t>(in_use | (1u << i));
    }
    out.u8(in_use);
    for (size_t i = 0; i < meanings.spans.size(); ++i) {
        if ((in_use & (1u << i)) != 0) write_time_span(out, meanings.spans[i]);
    }
}

void read_text_meanings(ByteReader& in, TextMeanings& meanings) {
    const uint8_t head = in.u8();
    // The known bits together are 0x3F, so 0x40 or 0x80 set means a state this code cannot read.
    if ((head & ~(kArrowUnitBits | kArrowUtc | kCountsFollow)) != 0) in.fail("meanings: unknown flag bits");
    if ((head & kArrowUnitBits) > kArrowTimeUnitLast) in.fail("meanings: an Arrow time unit out of range");
    meanings.arrow_unit = static_cast<ArrowTimeUnit>(head & kArrowUnitBits);
    meanings.arrow_utc = (head & kArrowUtc) != 0;
    if ((head & kCountsFollow) != 0) {
        for (int64_t& n : meanings.shapes) n = in.count64("meanings: date and time shapes");
        for (int64_t& n : meanings.meanings) n = in.count64("meanings: counts");
        for (int64_t* n : {&meanings.zoned, &meanings.spaced, &meanings.empty, &meanings.zeros, &meanings.negatives,
                           &meanings.epoch_seconds, &meanings.epoch_millis}) {
            *n = in.count64("meanings: counts");
        }
    }
    // The mask has one bit for each span, so a bit for a span that does not exist is refused.
    const uint8_t in_use = in.flags(static_cast<uint8_t>((1u << kSpans) - 1), "meanings: time spans");
    for (size_t i = 0; i < meanings.spans.size(); ++i) {
        if ((in_use & (1u << i)) != 0) read_time_span(in, meanings.spans[i]);
    }
}

namespace {

// The largest count the meanings keep (each is at most the column's cells).
int64_t largest_meaning_count(const TextMeanings& m) {
    // Feeds the check against the column's cells in read_column_state. A count added to
    // TextMeanings has to be added here as well, or it is read without that limit.
    int64_t largest = std::max({m.zoned, m.spaced, m.empty, m.zeros, m.negatives, m.epoch_seconds, m.epoch_millis});
    for (const int64_t n : m.shapes) largest = std::max(largest, n);
    for (const int64_t n : m.meanings) largest = std::max(largest, n);
    for (const TimeSpan& span : m.spans) largest = std::max(largest, span.count);
    return largest;
}

}  // namespace

// --- The column ----------------------------------------------------------------------

void write_column_state(ByteWriter& out, const ColumnState& column) {
    out.text(column.name);
    out.varint(static_cast<uint32_t>(column.type));
    out.text(column.unsupported_format);
    write_cell_counts(out, column.counts);
    write_moments(out, column.moments);
    write_value_range(out, column.range);
    write_exact_integers(out, column.integers);
    write_text_lengths(out, column.lengths);
    write_distinct_values(out, column.distinct);
    write_sample(out, column.sample);
    // Uses all_meanings() and not the meanings field, so that texts not yet counted there are part
    // of what is written; the reader can then mark none as pending.
    write_text_meanings(out, column.all_meanings());
    write_value_counts(out, column.distinct);
}

void read_column_state(ByteReader& in, ColumnState& column) {
    column.name = in.text(in.left(), "column name");
    const uint64_t type = in.varint();
    // Tested while still an unsigned 64-bit number. A negative type, written through uint32_t,
    // shows up here as a huge one and fails.
    if (type > kTypeBinary) in.fail("type code " + std::to_string(type) + " is not a column type");
    column.type = static_cast<int32_t>(type);
    column.unsupported_format = in.text(in.left(), "unsupported format");
    // Must come before the value counts, which need counts.total as their limit.
    column.counts = read_cell_counts(in);
    column.moments = read_moments(in);
    column.range = read_value_range(in);
    column.integers = read_exact_integers(in);
    column.lengths = read_text_lengths(in);
    // Holds the listed values from here until read_value_counts fills the sets with them, past the
    // sample and the meanings that lie between in the bytes.
    ListedValues listed;
    read_distinct_values(in, column.distinct, listed);
    column.sample = read_sample(in);
    read_text_meanings(in, column.meanings);
    column.held_texts_pending = false;  // the meanings were written with every text counted
    read_value_counts(in, column.distinct, column.counts.total, listed);
    // Tested after read_value_counts because the integer sets are still empty before it.
    if (!column.integers.is_pure_int64 && (!column.distinct.int_set.empty() || !column.distinct.big_uint_set.empty())) {
        in.fail("a column that is not pure int64 keeps integers in its integer sets");
    }
    // Every count of a column is at most its cells (so no sum of merged counts
    // passes the sum of the cells, which a merge checks).
    const int64_t cells = column.counts.total;
    if (column.moments.n > cells || column.sample.seen > cells || column.lengths.count > cells ||
        largest_meaning_count(column.meanings) > cells) {
        in.fail("numbers or lengths counted beyond the column's " + std::to_string(cells) + " cells");
    }
}

}  // namespace quarn

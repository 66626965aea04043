// The serialized form of a column's statistics: one write and one read per
// member state, and the column state made of them (docs/state-format.md
// describes the bytes).
//
// Contract:
// - read_X(write_X(x)) is a state that updates, merges and finalizes exactly
//   as x does; writing it again gives the same bytes (sets are written in
//   ascending order, whatever their table order).
// - Every read checks what it reads before it keeps it: counts against their
//   caps and the bytes left, flags and type codes in range, counters that
//   must agree, values a state never holds (NaN in a set, a rank beyond the
//   sketch's), duplicate set members. A failure throws std::invalid_argument
//   through ByteReader::fail, naming the member and the byte.
// - A new member state adds its pair here and its bytes at the end of the
//   column (docs/state-format.md: the format version says which members a
//   blob holds).
#pragma once

#include "common/byte_codec.hpp"
#include "stats/column_state.hpp"

namespace quarn {

void write_cell_counts(ByteWriter& out, const CellCounts& counts);
[[nodiscard]] CellCounts read_cell_counts(ByteReader& in);

void write_moments(ByteWriter& out, const Moments& moments);
[[nodiscard]] Moments read_moments(ByteReader& in);

void write_value_range(ByteWriter& out, const ValueRange& range);
[[nodiscard]] ValueRange read_value_range(ByteReader& in);

void write_exact_integers(ByteWriter& out, const ExactIntegers& integers);
[[nodiscard]] ExactIntegers read_exact_integers(ByteReader& in);

void write_text_lengths(ByteWriter& out, const TextLengths& lengths);
[[nodiscard]] TextLengths read_text_lengths(ByteReader& in);

void write_sketch(ByteWriter& out, const CardinalitySketch& sketch);
void read_sketch(ByteReader& in, CardinalitySketch& sketch);  // into a zeroed sketch (16 KiB: not returned by value)

// The values of the exact sets in the order a state lists them, checked and
// kept by read_distinct_values (the texts as views into the bytes being
// read) for read_value_counts, which fills the sets with them and their
// counts without building their tables (FlatSet::restore).
struct ListedValues {
    std::vector<std::string_view> texts;
    std::vector<double> doubles;
    std::vector<int64_t> ints;
    std::vector<uint64_t> big_uints;
};

void write_distinct_values(ByteWriter& out, const DistinctValues& distinct);
void read_distinct_values(ByteReader& in, DistinctValues& distinct, ListedValues& listed);  // into a fresh one

void write_sample(ByteWriter& out, const Sample& sample);
[[nodiscard]] Sample read_sample(ByteReader& in);

// The count of every value the exact sets hold (in the order
// write_distinct_values lists them) and the sketches past the sets: after
// the sample, read into a state whose sets were read already.
void write_value_counts(ByteWriter& out, const DistinctValues& distinct);
void read_value_counts(ByteReader& in, DistinctValues& distinct, int64_t cells, ListedValues& listed);
void write_text_meanings(ByteWriter& out, const TextMeanings& meanings);
void read_text_meanings(ByteReader& in, TextMeanings& meanings);  // into a fresh one

void write_column_state(ByteWriter& out, const ColumnState& column);
void read_column_state(ByteReader& in, ColumnState& column);  // into a fresh one

}  // namespace quarn

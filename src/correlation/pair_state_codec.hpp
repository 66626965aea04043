// The serialized form of the pair statistics (docs/state-format.md): the
// column count, then only the pairs that rows fed, so a table of few numeric
// columns among many writes few bytes.
//
// Contract: read_pair_state(write_pair_state(s)) merges and finalizes exactly
// as s does. The read checks the column count against the one the caller
// expects (before anything is allocated for the pairs), the pairs' indexes
// (ascending, below the pair count) and counts (positive), and throws
// std::invalid_argument through ByteReader::fail otherwise.
#pragma once

#include <cstdint>

#include "common/byte_codec.hpp"
#include "correlation/pair_state.hpp"

namespace quarn {

void write_pair_state(ByteWriter& out, const PairState& state);
// Into `state`, replaced whole; `columns`: the column count the pairs must
// be for; `rows`: the most rows a pair may count.
void read_pair_state(ByteReader& in, PairState& state, uint32_t columns, int64_t rows);

}  // namespace quarn

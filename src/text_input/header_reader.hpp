// Reading the header record of a delimited text file into column names,
// from memory (the mapping or decoded text) or from a buffered stream.
//
// Contract: the names are owned copies; leading and trailing TAB, SPACE and
// double-quote bytes are trimmed from each. An empty result means there is
// no header. Malformed text (unterminated quotes, a final escape) yields
// names, never a read outside the given bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>


namespace quarn {

// Reads the header record that starts at `cursor` in text[0, n), found and
// split by the record walker: it ends at the first LF (one CR before it
// dropped) or lone CR outside quotes, or at n; a quoted name may hold the
// delimiter and line breaks. On return `cursor` is past the header's line
// end. Throws std::runtime_error with the over-long record message when the
// header is longer than the record limit.
[[nodiscard]] std::vector<std::string> read_header_from_memory(const char* text, size_t n,
                                                               size_t& cursor, uint8_t delimiter,
                                                               uint8_t quote, uint8_t escape);

// Reads the header line from the stream's position: pieces of up to 65,535
// bytes are read with fgets into `line` until one ends in LF or CR, with the
// trailing LF and CR bytes of each removed. Quotes are honoured within the
// line only; a field made only of trimmable bytes is kept as it is. An
// empty line (or none at all) is no header. Throws std::runtime_error with
// the over-long record message when the line is longer than the record limit.
[[nodiscard]] std::vector<std::string> read_header_from_stream(std::FILE* stream,
                                                               std::string& line,
                                                               uint8_t delimiter,
                                                               uint8_t quote, uint8_t escape);

}  // namespace quarn

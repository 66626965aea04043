// Decoding of UTF-16 text (without its byte-order mark) into UTF-8.
//
// Contract: every unit outside D800-DFFF becomes its UTF-8 form; a high
// surrogate must be followed by a low one and the pair becomes one four-byte
// sequence. Reads only [bytes, bytes + n); does not throw except for lack of memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quarn {

enum class Utf16Status : uint8_t {
    kOk,
    kOddLength,     // n is odd
    kBadSurrogate,  // a lone low surrogate, or a high one not followed by a low one
};

// Replaces `out` with the UTF-8 form of bytes[0, n), read as big- or
// little-endian units. On a failure `out` holds the text decoded so far.
[[nodiscard]] Utf16Status decode_utf16(const char* bytes, size_t n, bool big_endian,
                                       std::string& out);

}  // namespace quarn

/*
 * Turns UTF-16 bytes of either byte order into UTF-8, one code point at a time. decode_utf16 reads
 * units through unit_at, joins surrogate pairs and hands each code point to append_utf8, stopping
 * at the first bad surrogate.
 */
#include "text_input/utf16_decode.hpp"

namespace quarn {

namespace {

inline uint32_t unit_at(const char* bytes, size_t i, bool big_endian) noexcept {
    // Goes through uint8_t because char may be signed, and a byte such as 0xE9 would then set all
    // the upper bits.
    const auto first = static_cast<uint32_t>(static_cast<uint8_t>(bytes[i]));
    const auto second = static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 1]));
    return big_endian ? (first << 8) | second : (second << 8) | first;
}

// Lead byte first, then six bits per following byte: 0x20AC becomes E2 82 AC.
void append_utf8(uint32_t code_point, std::string& out) {
    if (code_point < 0x80) {
        out.push_back(static_cast<char>(code_point));
    } else if (code_point < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else if (code_point < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    }
}

}  // namespace

Utf16Status decode_utf16(const char* bytes, size_t n, bool big_endian, std::string& out) {
    out.clear();
    // Checked before any read, so unit_at can take bytes i and i + 1 whenever i < n.
    if (n % 2 != 0) {
        return Utf16Status::kOddLength;
    }
    out.reserve(n);
    for (size_t i = 0; i < n; i += 2) {
        const uint32_t unit = unit_at(bytes, i, big_endian);
        if (unit < 0xD800 || unit > 0xDFFF) {
            append_utf8(unit, out);
            continue;
        }
        // Pairs are consumed whole below, so a low surrogate met here has no high one before it.
        if (unit >= 0xDC00 || i + 2 >= n) {
            return Utf16Status::kBadSurrogate;
        }
        const uint32_t low = unit_at(bytes, i + 2, big_endian);
        if (low < 0xDC00 || low > 0xDFFF) {
            return Utf16Status::kBadSurrogate;
        }
        // Ten bits from each half: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        append_utf8(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), out);
        i += 2;
    }
    return Utf16Status::kOk;
}

}  // namespace quarn

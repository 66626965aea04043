// Fuzzes the header probe's readers on arbitrary bytes: the header from
// memory, the header from a buffered stream, and UTF-16 decoding followed by
// the header of the decoded text. Decoded text is checked against a plain
// model of UTF-16 to UTF-8 conversion.
//
// Input: delimiter, quote, escape (0: none), a flags byte (bit 0: UTF-16 big
// endian), then the file's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_input.hpp"
#include "text_input/header_reader.hpp"
#include "text_input/scanner.hpp"
#include "text_input/utf16_decode.hpp"

namespace quarn {
namespace {

void expect(bool ok) {
    if (!ok) std::abort();
}

bool trimmable(char c) { return c == '\t' || c == ' ' || c == '"'; }

// Names from memory never begin or end with a trimmed byte.
void check_memory_names(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        expect(name.empty() || (!trimmable(name.front()) && !trimmable(name.back())));
    }
}

void append_model_utf8(uint32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// UTF-16 to UTF-8 unit by unit; false for an odd length or a bad surrogate.
bool model_decode(const uint8_t* bytes, size_t n, bool big_endian, std::string& out) {
    if (n % 2 != 0) return false;
    std::vector<uint32_t> units;
    for (size_t i = 0; i < n; i += 2) {
        units.push_back(big_endian ? (uint32_t{bytes[i]} << 8) | bytes[i + 1]
                                   : (uint32_t{bytes[i + 1]} << 8) | bytes[i]);
    }
    for (size_t k = 0; k < units.size(); ++k) {
        const uint32_t u = units[k];
        if (u >= 0xDC00 && u <= 0xDFFF) return false;
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (k + 1 == units.size() || units[k + 1] < 0xDC00 || units[k + 1] > 0xDFFF) return false;
            append_model_utf8(0x10000 + ((u - 0xD800) << 10) + (units[k + 1] - 0xDC00), out);
            ++k;
        } else {
            append_model_utf8(u, out);
        }
    }
    return true;
}

void check_utf16(const uint8_t* bytes, size_t n, bool big_endian, uint8_t delimiter, uint8_t quote,
                 uint8_t escape) {
    std::string decoded;
    const Utf16Status status = decode_utf16(reinterpret_cast<const char*>(bytes), n, big_endian, decoded);
    std::string expected;
    const bool ok = model_decode(bytes, n, big_endian, expected);
    expect((status == Utf16Status::kOk) == ok);
    expect((status == Utf16Status::kOddLength) == (n % 2 != 0));
    if (!ok) return;
    expect(decoded == expected);
    size_t cursor = 0;
    check_memory_names(read_header_from_memory(decoded.data(), decoded.size(), cursor, delimiter, quote,
                                               escape));
    expect(cursor <= decoded.size());
}

}  // namespace
}  // namespace quarn

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quarn;
    FuzzInput in{data, size};
    if (!in.has(4)) return 0;
    const uint8_t delimiter = in.take();
    const uint8_t quote = in.take();
    const uint8_t escape = in.take();
    const bool big_endian = (in.take() & 1) != 0;
    // Exactly the file's bytes, so that a read past them is caught.
    std::vector<char> text(in.text(), in.text() + in.size);
    const size_t n = text.size();

    size_t cursor = n > 2 && text[0] == '\xEF' && text[1] == '\xBB' && text[2] == '\xBF' ? 3 : 0;
    check_memory_names(read_header_from_memory(text.data(), n, cursor, delimiter, quote, escape));
    expect(cursor <= n);

    if (n > 0) {
        std::FILE* stream = fmemopen(text.data(), n, "r");
        if (stream != nullptr) {
            std::string line;
            const std::vector<std::string> names = read_header_from_stream(stream, line, delimiter, quote, escape);
            expect(names.empty() == line.empty());
            std::fclose(stream);
        }
    }

    check_utf16(in.data, in.size, big_endian, delimiter, quote, escape);
    return 0;
}

/*
 * Settles how an input's text will be read and, when it has a header, takes the column names from
 * it. Probing maps the open file if it can and otherwise falls back to a stream; in either case a
 * UTF-16 mark sends the whole content through the decoder instead. The outcome stays in the
 * object: in_memory and decoded tell where the text is, and column_names holds the header's
 * fields. Errors in opening, encoding or header are thrown, and releasing drops the mapping, the
 * decoded text and the stream together. Naming the columns of headerless input stands apart and
 * needs no probe.
 */
#include "text_input/file_probe.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "text_input/header_reader.hpp"
#include "text_input/open_file.hpp"
#include "text_input/utf16_decode.hpp"

namespace quarn {

namespace {

constexpr size_t kBinaryWindow = 512;
// Sized as a C line buffer with its closing zero, so a line holds at most 65,535 bytes.
constexpr int kLineBuffer = 65536;
constexpr unsigned char kUtf8Mark[3] = {0xEF, 0xBB, 0xBF};

[[noreturn]] void fail_binary(const std::string& path) {
    throw std::runtime_error("File appears to be binary (contains NULL bytes), not CSV: " + path);
}

[[noreturn]] void fail_header(const std::string& path) {
    throw std::runtime_error("[quarn] Failed to read header from: " + path + " at line 1");
}

// Reads three bytes and tells whether they are the UTF-8 mark; otherwise
// rewinds, so the stream is positioned at the first byte of the text.
bool skip_utf8_mark(std::FILE* stream) {
    unsigned char head[3] = {0, 0, 0};
    // A file of fewer than three bytes fails the count test, so a partial read is never taken for
    // the mark.
    if (std::fread(head, 1, 3, stream) == 3 && std::memcmp(head, kUtf8Mark, 3) == 0) {
        return true;
    }
    std::rewind(stream);
    return false;
}

// The rest of the stream from its start, whole.
std::string read_whole_stream(std::FILE* stream) {
    std::rewind(stream);
    std::string content;
    char buffer[65536];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, stream)) > 0) {
        content.append(buffer, got);
    }
    return content;
}

}  // namespace

// path_ is moved from first, so mapping must be built from the member path, which has to be
// declared before it.
FileProbe::FileProbe(std::string path_, const ProfileOptions& options)
    : path(std::move(path_)),
      delimiter(options.delimiter),
      quote(options.quote_char),
      escape(options.escape_char),
      has_header(options.has_header),
      mapping(path) {}

void FileProbe::probe() {
    OpenFile file;
    open_regular_file(path, file);
    probe_descriptor(file.fd);
}

void FileProbe::probe_descriptor(int fd) {
    if (mapping.map_descriptor(fd)) {
        const auto* head = reinterpret_cast<const unsigned char*>(mapping.data);
        const auto n = static_cast<size_t>(mapping.size);
        // Must come before the UTF-16 branches, which would otherwise decode the text this setting
        // refuses.
        if (refuse_wide_text) refuse_wide_mark(head, n);
        if (n >= 2 && head[0] == 0xFF && head[1] == 0xFE) {
            probe_utf16(mapping.data, n, false);
        } else if (n >= 2 && head[0] == 0xFE && head[1] == 0xFF) {
            probe_utf16(mapping.data, n, true);
        } else {
            probe_mapped();
        }
        return;
    }
    // Mapping failed: the same open file, through a stream of its own.
    const int copy = ::dup(fd);
    // fclose closes the descriptor it was given, so the stream gets a duplicate and fd stays open
    // for its owner. Both share one file offset: reading the stream moves fd's position too.
    stream = copy < 0 ? nullptr : ::fdopen(copy, "rb");
    if (stream == nullptr) {
        // A failed fdopen leaves the duplicate open, so it is closed here before the throw.
        if (copy >= 0) ::close(copy);
        throw_cannot_open(path);
    }
    unsigned char head[4] = {0, 0, 0, 0};
    const size_t got = std::fread(head, 1, 4, stream);
    if (refuse_wide_text) refuse_wide_mark(head, got);
    if (got >= 2 && ((head[0] == 0xFF && head[1] == 0xFE) || (head[0] == 0xFE && head[1] == 0xFF))) {
        // The four bytes already read are included, because the helper rewinds first; probe_utf16
        // expects the mark at the front.
        const std::string content = read_whole_stream(stream);
        close_stream();
        probe_utf16(content.data(), content.size(), head[0] == 0xFE);
        return;
    }
    std::rewind(stream);
    probe_stream();
}

void FileProbe::refuse_wide_mark(const unsigned char* head, size_t n) const {
    const char* kind = nullptr;
    // The four-byte marks are tested first: FF FE 00 00 also begins with FF FE and would be
    // reported as UTF-16.
    if (n >= 4 && ((head[0] == 0xFF && head[1] == 0xFE && head[2] == 0 && head[3] == 0) ||
                   (head[0] == 0 && head[1] == 0 && head[2] == 0xFE && head[3] == 0xFF))) {
        kind = "UTF-32";
    } else if (n >= 2 && ((head[0] == 0xFF && head[1] == 0xFE) || (head[0] == 0xFE && head[1] == 0xFF))) {
        kind = "UTF-16";
    }
    if (kind != nullptr) {
        throw std::runtime_error("[quarn] " + path + " is " + kind +
                                 " text (by its byte-order mark); this reader takes UTF-8 only. Profile it "
                                 "with quarn.profile, which converts it.");
    }
}

void FileProbe::probe_mapped() {
    in_memory = true;
    cursor = 0;
    const char* text = mapping.data;
    const auto n = static_cast<size_t>(mapping.size);
    if (n > 2 && std::memcmp(text, kUtf8Mark, 3) == 0) {
        cursor = 3;
    }
    // The window counts from the start of the file, mark included: with a mark, bytes 3 to 511 are
    // searched. An empty file, or one holding just the mark, leaves cursor equal to window and
    // skips the search.
    const size_t window = n < kBinaryWindow ? n : kBinaryWindow;
    if (cursor < window && std::memchr(text + cursor, 0, window - cursor) != nullptr) {
        fail_binary(path);
    }
    if (!has_header) {
        return;
    }
    column_names = read_header_from_memory(text, n, cursor, delimiter, quote, escape);
    if (column_names.empty()) {
        fail_header(path);
    }
}

void FileProbe::probe_stream() {
    in_memory = false;
    const bool marked = skip_utf8_mark(stream);
    char head[kBinaryWindow];
    // Reading starts after the mark if there is one, so the window then covers file bytes 3 to
    // 514.
    const size_t got = std::fread(head, 1, kBinaryWindow, stream);
    // Goes back to the first byte of the text, past the mark, so the header is read from its
    // beginning; rewinding also clears the end-of-file state a short file leaves.
    std::rewind(stream);
    if (marked) {
        std::fseek(stream, 3, SEEK_SET);
    }
    if (std::memchr(head, 0, got) != nullptr) {
        fail_binary(path);
    }
    if (!has_header) {
        return;
    }
    column_names = read_header_from_stream(stream, line, delimiter, quote, escape);
    if (column_names.empty()) {
        fail_header(path);
    }
}

void FileProbe::probe_utf16(const char* content, size_t size, bool big_endian) {
    // A file cut short to less than its mark has no body.
    const size_t skip = size < 2 ? size : 2;
    // The decoder gets the bytes after the mark and writes to decoded_text, so the caller's
    // buffer, a local string on the stream path, can go afterwards.
    const Utf16Status status = decode_utf16(content + skip, size - skip, big_endian, decoded_text);
    if (status == Utf16Status::kOddLength) {
        throw std::runtime_error("Invalid UTF-16 byte length: " + path);
    }
    if (status == Utf16Status::kBadSurrogate) {
        throw std::runtime_error("Invalid UTF-16 surrogate pair: " + path);
    }
    in_memory = true;
    decoded = true;
    // The mark was left out of the decoded text, so it starts at 0.
    cursor = 0;
    if (!has_header) {
        return;
    }
    column_names = read_header_from_memory(decoded_text.data(), decoded_text.size(), cursor,
                                           delimiter, quote, escape);
    if (column_names.empty()) {
        throw std::runtime_error("[quarn] Failed to read UTF-16 header from: " + path);
    }
}

void FileProbe::close_stream() noexcept {
    if (stream != nullptr) {
        std::fclose(stream);
        // Cleared so that a second call, such as release after the UTF-16 path, does not close it
        // twice.
        stream = nullptr;
    }
}

void FileProbe::release() noexcept {
    mapping.close();
    // Swapping with an empty string gives the memory back, where clear() could keep the capacity.
    std::string().swap(decoded_text);
    decoded = false;
    close_stream();
}

std::vector<std::string> headerless_column_names(const std::string& path, uint8_t delimiter) {
    std::FILE* stream = std::fopen(path.c_str(), "rb");
    if (stream == nullptr) {
        return {};
    }
    // The mark and the longest first line the rule looks at.
    std::string head(sizeof kUtf8Mark + kLineBuffer - 1, '\0');
    // fread gets the full size, 65,538 bytes, before resize cuts the string to what was read.
    head.resize(std::fread(head.data(), 1, head.size(), stream));
    std::fclose(stream);
    return headerless_column_names(head.data(), head.size(), delimiter);
}

std::vector<std::string> headerless_column_names(const char* text, size_t n, uint8_t delimiter) {
    size_t start = n >= 3 && std::memcmp(text, kUtf8Mark, 3) == 0 ? 3 : 0;
    // No text gives no names, while an empty first line still gives one, col_0.
    if (start >= n) {
        return {};
    }
    // As a C line read: up to the first LF, at most 65,535 bytes, cut at a zero byte.
    size_t len = std::min(n - start, static_cast<size_t>(kLineBuffer - 1));
    if (const void* lf = std::memchr(text + start, '\n', len)) {
        len = static_cast<size_t>(static_cast<const char*>(lf) - (text + start)) + 1;
    }
    // Searched after the cut at the LF, so a zero byte on a later line has no effect.
    if (const void* zero = std::memchr(text + start, 0, len)) {
        len = static_cast<size_t>(static_cast<const char*>(zero) - (text + start));
    }
    const char* line = text + start;
    while (len > 0 && (line[len - 1] == '\n' || line[len - 1] == '\r')) {
        --len;
    }
    // One more field than delimiters: with a comma, "a,b,c\r\n" is trimmed from 7 bytes to 5,
    // holds two commas and gives col_0, col_1 and col_2.
    size_t count = 1;
    for (size_t i = 0; i < len; ++i) {
        count += static_cast<uint8_t>(line[i]) == delimiter ? 1 : 0;
    }
    std::vector<std::string> names;
    names.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        names.push_back("col_" + std::to_string(i));
    }
    return names;
}

}  // namespace quarn

#include "text_input/file_probe.hpp"

#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <stdexcept>

#include "text_input/header_reader.hpp"
#include "text_input/utf16_decode.hpp"

namespace quarn {

namespace {

constexpr size_t kBinaryWindow = 512;
constexpr int kLineBuffer = 65536;
constexpr unsigned char kUtf8Mark[3] = {0xEF, 0xBB, 0xBF};

[[noreturn]] void fail_open(const std::string& path) {
    throw std::runtime_error("Cannot open file: '" + path +
                             "'\nCheck: file exists, readable permissions, valid path");
}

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

FileProbe::FileProbe(std::string path_, const ProfileOptions& options)
    : path(std::move(path_)),
      delimiter(options.delimiter),
      quote(options.quote_char),
      escape(options.escape_char),
      has_header(options.has_header),
      mapping(path) {}

void FileProbe::probe() {
    // Only a regular file is read: opening a FIFO blocks until a writer
    // appears, and directories and devices hold no table. A name with a zero
    // byte names no file (the system would read only the part before it).
    struct stat status {};
    if (path.find('\0') != std::string::npos || ::stat(path.c_str(), &status) != 0 ||
        !S_ISREG(status.st_mode)) {
        fail_open(path);
    }
    stream = std::fopen(path.c_str(), "rb");
    if (stream == nullptr) {
        fail_open(path);
    }
    unsigned char mark[2] = {0, 0};
    if (std::fread(mark, 1, 2, stream) == 2) {
        if (mark[0] == 0xFF && mark[1] == 0xFE) {
            probe_utf16(false);
            return;
        }
        if (mark[0] == 0xFE && mark[1] == 0xFF) {
            probe_utf16(true);
            return;
        }
    }
    close_stream();
    if (mapping.open()) {
        probe_mapped();
    } else {
        probe_stream();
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
    stream = std::fopen(path.c_str(), "rb");
    if (stream == nullptr) {
        fail_open(path);
    }
    const bool marked = skip_utf8_mark(stream);
    char head[kBinaryWindow];
    const size_t got = std::fread(head, 1, kBinaryWindow, stream);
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

void FileProbe::probe_utf16(bool big_endian) {
    const std::string content = read_whole_stream(stream);
    close_stream();
    // The two mark bytes were read before; a file cut short since then has no body.
    const size_t skip = content.size() < 2 ? content.size() : 2;
    const Utf16Status status =
        decode_utf16(content.data() + skip, content.size() - skip, big_endian, decoded_text);
    if (status == Utf16Status::kOddLength) {
        throw std::runtime_error("Invalid UTF-16 byte length: " + path);
    }
    if (status == Utf16Status::kBadSurrogate) {
        throw std::runtime_error("Invalid UTF-16 surrogate pair: " + path);
    }
    in_memory = true;
    decoded = true;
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
        stream = nullptr;
    }
}

void FileProbe::release() noexcept {
    mapping.close();
    std::string().swap(decoded_text);
    decoded = false;
    close_stream();
}

std::vector<std::string> headerless_column_names(const std::string& path, uint8_t delimiter) {
    std::FILE* stream = std::fopen(path.c_str(), "rb");
    if (stream == nullptr) {
        return {};
    }
    skip_utf8_mark(stream);
    const std::unique_ptr<char[]> buffer(new char[kLineBuffer]);
    const bool read = std::fgets(buffer.get(), kLineBuffer, stream) != nullptr;
    std::fclose(stream);
    if (!read) {
        return {};
    }
    size_t len = std::strlen(buffer.get());
    while (len > 0 && (buffer[len - 1] == '\n' || buffer[len - 1] == '\r')) {
        --len;
    }
    size_t count = 1;
    for (size_t i = 0; i < len; ++i) {
        count += static_cast<uint8_t>(buffer[i]) == delimiter ? 1 : 0;
    }
    std::vector<std::string> names;
    names.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        names.push_back("col_" + std::to_string(i));
    }
    return names;
}

}  // namespace quarn

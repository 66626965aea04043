#include "text_input/header_reader.hpp"

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "text_input/record_walker.hpp"
#include "text_input/scanner.hpp"

namespace quarn {

namespace {

constexpr int kLineBuffer = 65536;

inline bool is_trimmed(char c) noexcept {
    return c == '\t' || c == ' ' || c == '"';
}

// The name of a header field: the field without leading and trailing TAB,
// SPACE and double quote; a field made only of them becomes the empty name.
std::string trimmed_name(const char* field, size_t len) {
    size_t first = 0;
    while (first < len && is_trimmed(field[first])) {
        ++first;
    }
    size_t last = len;
    while (last > first && is_trimmed(field[last - 1])) {
        --last;
    }
    return std::string(field + first, last - first);
}

// Reads one fgets piece into `buffer`, appends it to `line` without its
// trailing LF and CR bytes, and tells whether it ended the line.
bool append_piece(std::FILE* stream, char* buffer, std::string& line, bool& complete) {
    if (std::fgets(buffer, kLineBuffer, stream) == nullptr) {
        return false;
    }
    size_t len = std::strlen(buffer);
    complete = len > 0 && (buffer[len - 1] == '\n' || buffer[len - 1] == '\r');
    while (len > 0 && (buffer[len - 1] == '\n' || buffer[len - 1] == '\r')) {
        --len;
    }
    line.append(buffer, len);
    return true;
}

// Trims a stream-path field; a field made only of trimmable bytes stays whole.
std::string stream_name(std::string_view field) {
    std::string name = trimmed_name(field.data(), field.size());
    return name.empty() ? std::string(field) : name;
}

}  // namespace

std::vector<std::string> read_header_from_memory(const char* text, size_t n, size_t& cursor,
                                                 uint8_t delimiter, uint8_t quote,
                                                 uint8_t escape) {
    if (cursor >= n) {
        return {};
    }
    const size_t a = cursor;
    const RecordFormat format = make_record_format(
        delimiter, quote, escape, ends_records_at_cr(text, n, a, delimiter, quote, escape));
    RecordReader reader = make_record_reader(text, n, format);
    FieldList fields;
    std::string scratch;
    bool too_long = false;
    const RecordEnd header = read_record(reader, a, fields, scratch, too_long);
    if (too_long) {
        throw std::runtime_error(kRecordTooLongMessage);
    }
    cursor = static_cast<size_t>(header.next);
    if (header.content_end == a) {
        return {};
    }
    std::vector<std::string> names;
    names.reserve(fields.size());
    for (const std::string_view field : fields) {
        names.push_back(trimmed_name(field.data(), field.size()));
    }
    return names;
}

std::vector<std::string> read_header_from_stream(std::FILE* stream, std::string& line,
                                                 uint8_t delimiter, uint8_t quote,
                                                 uint8_t escape) {
    line.clear();
    const std::unique_ptr<char[]> buffer(new char[kLineBuffer]);
    bool complete = false;
    if (!append_piece(stream, buffer.get(), line, complete)) {
        return {};
    }
    while (!complete && append_piece(stream, buffer.get(), line, complete)) {
        if (line.size() > kRecordByteLimit) {
            throw std::runtime_error(kRecordTooLongMessage);
        }
    }
    if (line.empty()) {
        return {};  // an empty first line is no header, as on the memory path
    }

    // The line is one record: split by the same rules as every other record.
    FieldList fields;
    std::string scratch;
    split_record(line.data(), line.size(), delimiter, quote, escape, fields, scratch);
    std::vector<std::string> names;
    names.reserve(fields.size());
    for (const std::string_view field : fields) {
        names.push_back(stream_name(field));
    }
    return names;
}

}  // namespace quarn

#include "text_input/header_reader.hpp"

#include <cstring>
#include <memory>

namespace quarn {

namespace {

constexpr uint8_t kLf = 10;
constexpr uint8_t kCr = 13;
constexpr int kLineBuffer = 65536;

inline uint8_t byte_at(const char* bytes, size_t i) noexcept {
    return static_cast<uint8_t>(bytes[i]);
}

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

// Advances the quote state over text[from, to), the bytes before a line break.
void update_quote_state(const char* text, size_t from, size_t to, uint8_t quote,
                        uint8_t escape, bool& in_quote) noexcept {
    size_t k = from;
    while (k < to) {
        const uint8_t c = byte_at(text, k);
        if (!in_quote) {
            in_quote = c == quote;
            ++k;
            continue;
        }
        if (escape != 0 && c == escape) {
            if (k + 1 < to) {
                k += 2;
                continue;
            }
            if (escape == quote) {
                in_quote = false;
            }
        } else if (c == quote) {
            if (k + 1 < to && byte_at(text, k + 1) == quote) {
                k += 2;
                continue;
            }
            in_quote = false;
        }
        ++k;
    }
}

// The end of the header record starting at a; sets cursor past its line break.
size_t header_record_end(const char* text, size_t n, size_t a, size_t& cursor, bool& in_quote,
                         uint8_t quote, uint8_t escape, SpecialFinder finder) {
    size_t i = a;
    for (;;) {
        const size_t brk = finder(text, n, i, kLf, kCr);
        if (brk == n) {
            cursor = n;
            return n;
        }
        update_quote_state(text, i, brk, quote, escape, in_quote);
        const bool crlf = byte_at(text, brk) == kCr && brk + 1 < n && byte_at(text, brk + 1) == kLf;
        const size_t after = brk + (crlf ? 2 : 1);
        if (!in_quote) {
            cursor = after;
            return brk;
        }
        if (after >= n) {
            cursor = n;
            return n;
        }
        i = after;
    }
}

// Splits the header record r[0, d) into names. Any text between a closing
// quote and the next delimiter ends the header there.
std::vector<std::string> split_header_record(const char* r, size_t d, uint8_t delimiter,
                                             uint8_t quote, uint8_t escape,
                                             SpecialFinder finder) {
    std::vector<std::string> names;
    std::string unescaped;
    size_t f = 0;
    while (f < d) {
        size_t p = 0;
        if (byte_at(r, f) != quote) {
            p = finder(r, d, f, delimiter, delimiter);
            names.push_back(trimmed_name(r + f, p - f));
            if (p == d || byte_at(r, p) != delimiter) {
                break;
            }
        } else {
            size_t k = f + 1;
            bool marked = false;  // the field holds an escape pair or a doubled quote
            while (k < d) {
                const uint8_t c = byte_at(r, k);
                if (escape != 0 && c == escape) {
                    if (k + 1 < d) {
                        marked = true;
                        k += 2;
                        continue;
                    }
                    if (escape == quote) {
                        break;
                    }
                } else if (c == quote) {
                    if (k + 1 < d && byte_at(r, k + 1) == quote) {
                        marked = true;
                        k += 2;
                        continue;
                    }
                    break;
                }
                ++k;
            }
            if (marked) {
                unescaped.clear();
                append_unescaped(r + f + 1, k - (f + 1), quote, escape, unescaped);
                names.push_back(trimmed_name(unescaped.data(), unescaped.size()));
            } else {
                names.push_back(trimmed_name(r + f + 1, k - (f + 1)));
            }
            p = k + 1;
            if (p >= d || byte_at(r, p) != delimiter) {
                break;
            }
        }
        f = p + 1;
        if (f == d) {
            names.emplace_back();
            break;
        }
    }
    return names;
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
std::string stream_name(const std::string& field) {
    std::string name = trimmed_name(field.data(), field.size());
    return name.empty() ? field : name;
}

}  // namespace

std::vector<std::string> read_header_from_memory(const char* text, size_t n, size_t& cursor,
                                                 bool& in_quote, uint8_t delimiter,
                                                 uint8_t quote, uint8_t escape,
                                                 SpecialFinder finder) {
    if (cursor >= n) {
        return {};
    }
    const size_t a = cursor;
    const size_t end = header_record_end(text, n, a, cursor, in_quote, quote, escape, finder);
    if (end == a) {
        return {};
    }
    return split_header_record(text + a, end - a, delimiter, quote, escape, finder);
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
    }
    if (line.empty()) {
        return {};  // an empty first line is no header, as on the memory path
    }

    std::vector<std::string> names;
    std::string field;
    bool in_quote = false;
    const size_t len = line.size();
    size_t k = 0;
    while (k < len) {
        const uint8_t c = byte_at(line.data(), k);
        if (!in_quote) {
            if (c == quote) {
                in_quote = true;
            } else if (c == delimiter) {
                names.push_back(stream_name(field));
                field.clear();
            } else {
                field.push_back(static_cast<char>(c));
            }
            ++k;
            continue;
        }
        if (escape != 0 && c == escape && k + 1 < len) {
            field.push_back(line[k + 1]);
            k += 2;
        } else if (c == quote && k + 1 < len && byte_at(line.data(), k + 1) == quote) {
            field.push_back(static_cast<char>(quote));
            k += 2;
        } else {
            if (c == quote) {
                in_quote = false;
            } else {
                field.push_back(static_cast<char>(c));
            }
            ++k;
        }
    }
    names.push_back(stream_name(field));
    return names;
}

}  // namespace quarn

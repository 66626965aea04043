// One open descriptor of a regular file, through which every byte of one
// profile is read (probe, header and mapping), so that a file renamed over the
// path meanwhile cannot mix into it.
#pragma once

#include <cstdint>
#include <string>

namespace quarn {

struct OpenFile {
    int fd = -1;              // read-only descriptor, or -1
    int64_t size = 0;         // bytes at open

    OpenFile() = default;
    ~OpenFile();
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    // True when the file now holds fewer than `bytes` bytes (or cannot be
    // queried): it was truncated. A file that grew is not: what was mapped
    // is still the start of it, as a log being appended to is.
    [[nodiscard]] bool shrunk_below(int64_t bytes) const noexcept;
};

// Opens `path` read-only into `file`. Anything but a regular file (a
// directory, a FIFO, a device) and a path holding a zero byte are refused
// without waiting on them, with std::runtime_error "Cannot open file: '" +
// path + "'\nCheck: file exists, readable permissions, valid path".
void open_regular_file(const std::string& path, OpenFile& file);

// Throws the open message above for `path`.
[[noreturn]] void throw_cannot_open(const std::string& path);

// The message of a file that changed while it was read.
[[nodiscard]] std::string changed_file_message(const std::string& path);

}  // namespace quarn

// The file probe: checks that a delimited text file opens and is text, and
// reads its header record into column names. Also the naming rule for files
// without a header.
//
// Contract: probe() (or probe_descriptor() on a file the caller has open) runs
// once, before any worker reads the file. It returns
// normally when the file is usable, with column_names filled when has_header
// is on and left empty when it is off, and otherwise throws
// std::runtime_error with a message that contains the path exactly as given.
// Anything but a regular file (a directory, a FIFO, a device), and a path
// holding a zero byte, fails with the open message (opened without waiting, so a
// FIFO never blocks the probe). A UTF-16 file (by its byte-order mark) is
// decoded to UTF-8 only to read its header, unless refuse_wide_text is set:
// then UTF-16 and UTF-32 marks fail with a message naming quarn.profile. A
// UTF-8 mark is skipped. The file is opened once and mapped; when mapping
// fails the same open file is read through a buffered stream instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/profile_options.hpp"
#include "text_input/mapped_file.hpp"
#include "text_input/scanner.hpp"

namespace quarn {

class FileProbe {
public:
    std::string path;                       // the file name as passed in
    uint8_t delimiter;                      // options.delimiter
    uint8_t quote;                          // options.quote_char
    uint8_t escape;                         // options.escape_char; 0: none
    bool has_header;                        // options.has_header
    bool refuse_wide_text = false;          // refuse UTF-16/UTF-32 marks instead of decoding
    std::vector<std::string> column_names;  // the result, owned copies
    MappedFile mapping;                     // the same path, mapped
    size_t cursor = 0;                      // where reading starts; past the header after a read
    bool in_memory = false;                 // content read from memory, not from the stream
    bool decoded = false;                   // the in-memory content is decoded_text
    std::string decoded_text;               // UTF-8 form of a UTF-16 file
    std::FILE* stream = nullptr;            // buffered stream, or null
    std::string line;                       // header line read from the stream

    FileProbe(std::string path_, const ProfileOptions& options);
    ~FileProbe() { release(); }

    FileProbe(const FileProbe&) = delete;
    FileProbe& operator=(const FileProbe&) = delete;

    // Opens the file, refuses binary content and reads the header (when
    // has_header is on). Throws std::runtime_error on any failure.
    void probe();

    // The same, on `fd`, a regular file the caller has open and keeps open;
    // the mapping (when it succeeds) is of that file and stays in `mapping`.
    void probe_descriptor(int fd);

    // Closes the mapping and the stream and drops the decoded text.
    void release() noexcept;

private:
    void probe_mapped();
    void probe_stream();
    void probe_utf16(const char* content, size_t size, bool big_endian);
    void refuse_wide_mark(const unsigned char* head, size_t n) const;
    void close_stream() noexcept;
};

// Names for a file without a header: "col_0", "col_1", ..., one more than the
// delimiter bytes in the first line (at most 65,535 bytes of it, after a
// UTF-8 mark, ending at a zero byte as a C line would, quotes not regarded).
// Empty when the file cannot be opened or has no first line.
[[nodiscard]] std::vector<std::string> headerless_column_names(const std::string& path,
                                                               uint8_t delimiter);

// The same rule over the bytes of a file already in memory.
[[nodiscard]] std::vector<std::string> headerless_column_names(const char* text, size_t n,
                                                               uint8_t delimiter);

}  // namespace quarn

// A private read-only mapping of a whole file.
//
// Contract: open() maps the whole file and closes the descriptor at once,
// whether or not mapping succeeded; it reports failure only by returning
// false and never throws. An empty file opens successfully as data null,
// size 0. Any number of threads may read [data, data + size) between open()
// and close(); the owner keeps the object alive while views into it are used.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace quarn {

class MappedFile {
public:
    std::string path;            // the file name passed in by the owner
    const char* data = nullptr;  // first mapped byte; null when nothing is mapped
    uint64_t size = 0;           // mapped bytes; 0 exactly when data is null
    int32_t fd = -1;             // open descriptor, or -1 (always -1 after open() returns)

    explicit MappedFile(std::string path_) : path(std::move(path_)) {}
    ~MappedFile() { close(); }

    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Maps the whole file read-only and private, with the huge-page and
    // will-need hints. True on success, the empty file included. A mapping
    // already held is released first.
    [[nodiscard]] bool open();

    // Releases the mapping and any descriptor; safe to call repeatedly.
    void close() noexcept;
};

}  // namespace quarn

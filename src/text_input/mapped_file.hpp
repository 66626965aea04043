// A private read-only mapping of a whole file.
//
// Contract: open() maps the whole file and closes the descriptor at once,
// whether or not mapping succeeded; map_descriptor() maps a file the owner
// has open and leaves its descriptor alone. Both report failure only by
// returning false and never throw. An empty file opens successfully as data
// null, size 0. Any number of threads may read [data, data + size) between
// mapping and close(); the owner keeps the object alive while views into it
// are used. Reads are guarded against the file being truncated meanwhile
// (sigbus_guard.hpp): they see zeros, and faulted() turns true.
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
    int guard_slot = -1;         // the truncation guard of the mapped range, or -1

    explicit MappedFile(std::string path_) : path(std::move(path_)) {}
    ~MappedFile() { close(); }

    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    // Takes over the mapping; the source is left with nothing mapped.
    MappedFile(MappedFile&& other) noexcept
        : path(std::move(other.path)) {
        *this = std::move(other);
    }
    MappedFile& operator=(MappedFile&& other) noexcept {
        if (this != &other) {
            close();
            path = std::move(other.path);
            data = other.data;
            size = other.size;
            fd = other.fd;
            guard_slot = other.guard_slot;
            other.data = nullptr;
            other.size = 0;
            other.fd = -1;
            other.guard_slot = -1;
        }
        return *this;
    }

    // Maps the whole file read-only and private, with the huge-page and
    // will-need hints. True on success, the empty file included. A mapping
    // already held is released first.
    [[nodiscard]] bool open();

    // Maps the whole file open as `descriptor` (read-only), with the same
    // hints; the descriptor stays open and stays the caller's.
    [[nodiscard]] bool map_descriptor(int descriptor);

    // True when a read through the mapping hit a page the file no longer has.
    [[nodiscard]] bool faulted() const noexcept;

    // Releases the mapping and any descriptor; safe to call repeatedly.
    void close() noexcept;
};

}  // namespace quarn

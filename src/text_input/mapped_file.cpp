#include "text_input/mapped_file.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "text_input/sigbus_guard.hpp"

namespace quarn {

namespace {

void close_descriptor(int32_t& fd) noexcept {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

}  // namespace

bool MappedFile::open() {
    close();
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        fd = -1;
        return false;
    }
    const bool mapped = map_descriptor(fd);
    // The mapping keeps the file alive; the descriptor is no longer needed.
    close_descriptor(fd);
    return mapped;
}

bool MappedFile::map_descriptor(int descriptor) {
    if (data != nullptr) close();
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) return false;
    if (status.st_size <= 0) return true;
    const auto length = static_cast<size_t>(status.st_size);
    void* mapped = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, descriptor, 0);
    if (mapped == MAP_FAILED) {
        size = 0;
        return false;
    }
    data = static_cast<const char*>(mapped);
    size = length;
    guard_slot = guard_mapping(mapped, length);
    // Every byte is read once, front to back: ask for huge pages and early
    // read-ahead of the whole file. Both are hints; their results do not matter.
    ::madvise(mapped, length, MADV_HUGEPAGE);
    ::madvise(mapped, length, MADV_WILLNEED);
    return true;
}

bool MappedFile::faulted() const noexcept { return mapping_faulted(guard_slot); }

void MappedFile::close() noexcept {
    unguard_mapping(guard_slot);
    guard_slot = -1;
    if (data != nullptr && size != 0) {
        ::munmap(const_cast<char*>(data), static_cast<size_t>(size));
        data = nullptr;
    }
    close_descriptor(fd);
    size = 0;
}

}  // namespace quarn

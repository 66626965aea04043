#include "text_input/mapped_file.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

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
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        close_descriptor(fd);
        return false;
    }
    if (status.st_size <= 0) {
        close_descriptor(fd);
        return true;
    }
    const auto length = static_cast<size_t>(status.st_size);
    void* mapped = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped == MAP_FAILED) {
        close_descriptor(fd);
        size = 0;
        return false;
    }
    data = static_cast<const char*>(mapped);
    size = length;
    // Every byte is read once, front to back: ask for huge pages and early
    // read-ahead of the whole file. Both are hints; their results do not matter.
    ::madvise(mapped, length, MADV_HUGEPAGE);
    ::madvise(mapped, length, MADV_WILLNEED);
    // The mapping keeps the file alive; the descriptor is no longer needed.
    close_descriptor(fd);
    return true;
}

void MappedFile::close() noexcept {
    if (data != nullptr && size != 0) {
        ::munmap(const_cast<char*>(data), static_cast<size_t>(size));
        data = nullptr;
    }
    close_descriptor(fd);
    size = 0;
}

}  // namespace quarn

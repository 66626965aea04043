#include "text_input/open_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

namespace quarn {

void throw_cannot_open(const std::string& path) {
    throw std::runtime_error("Cannot open file: '" + path +
                             "'\nCheck: file exists, readable permissions, valid path");
}

OpenFile::~OpenFile() {
    if (fd >= 0) ::close(fd);
}

bool OpenFile::shrunk_below(int64_t bytes) const noexcept {
    struct stat status {};
    if (fd < 0 || ::fstat(fd, &status) != 0) return true;
    return static_cast<int64_t>(status.st_size) < bytes;
}

void open_regular_file(const std::string& path, OpenFile& file) {
    // A name with a zero byte names no file (the system would read only the
    // part before it). O_NONBLOCK: opening a FIFO must not wait for a writer;
    // it changes nothing for a regular file.
    if (path.find('\0') != std::string::npos) throw_cannot_open(path);
    file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (file.fd < 0) throw_cannot_open(path);
    struct stat status {};
    if (::fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode)) throw_cannot_open(path);
    file.size = static_cast<int64_t>(status.st_size);
}

std::string changed_file_message(const std::string& path) {
    return "[quarn] " + path +
           ": the file changed while it was read (it was truncated); nothing was profiled";
}

}  // namespace quarn

// The raw scan limit for the benchmarks: the least work any profiler of a
// delimited text file must do, which is to touch every byte of it once.
//
// Maps the file read-only (private mapping, the same hints quarn gives), cuts
// it into as many contiguous ranges as quarn uses threads (hardware
// concurrency, at most 8; one thread below 16384 bytes), counts the LF bytes
// of each range on its own thread and adds the counts.
//
// Usage: lf_scan FILE
// Prints one line: "<LF count> <seconds> <threads>", where seconds covers
// open, map, count and unmap. Exits 1 with a message on any failure.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr unsigned kMaxThreads = 8;
constexpr std::size_t kOneThreadBelow = 16384;

unsigned thread_count(std::size_t size) {
    if (size < kOneThreadBelow) return 1;
    const unsigned hardware = std::thread::hardware_concurrency();
    return std::clamp(hardware, 1u, kMaxThreads);
}

// PERF NOTE: std::count over bytes compiles to a vectorised compare-and-add
// loop at -O3; it beats one memchr call per line on files with short rows.
std::uint64_t count_lf(const char* begin, const char* end) {
    return static_cast<std::uint64_t>(std::count(begin, end, '\n'));
}

int fail(const char* what, const char* path) {
    std::fprintf(stderr, "lf_scan: %s %s: %s\n", what, path, std::strerror(errno));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: lf_scan FILE\n");
        return 2;
    }
    const char* path = argv[1];
    const auto started = std::chrono::steady_clock::now();

    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail("cannot open", path);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return fail("cannot stat", path);
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    const unsigned threads = thread_count(size);
    std::uint64_t total = 0;
    if (size > 0) {
        void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        ::close(fd);
        if (map == MAP_FAILED) return fail("cannot map", path);
        ::madvise(map, size, MADV_HUGEPAGE);
        ::madvise(map, size, MADV_WILLNEED);
        const char* data = static_cast<const char*>(map);

        std::vector<std::uint64_t> counts(threads, 0);
        std::vector<std::thread> workers;
        workers.reserve(threads);
        const std::size_t step = size / threads;
        for (unsigned t = 0; t < threads; ++t) {
            const std::size_t begin = t * step;
            const std::size_t end = t + 1 == threads ? size : begin + step;
            workers.emplace_back([&counts, data, t, begin, end] { counts[t] = count_lf(data + begin, data + end); });
        }
        for (auto& w : workers) w.join();
        for (const auto c : counts) total += c;
        ::munmap(map, size);
    } else {
        ::close(fd);
    }

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("%llu %.6f %u\n", static_cast<unsigned long long>(total), seconds, threads);
    return 0;
}

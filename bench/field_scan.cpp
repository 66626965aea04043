// The structural scan alone: quarn's record walker over a whole file, with
// the field views of every record and no statistics.
//
// Maps the file as quarn does (MappedFile), plans its chunks for THREADS threads (default 1)
// with quarn's chunk plan, and on each thread reads every record of its
// chunk into field views (read_records), the way a chunk worker does before
// any value is looked at. The header is read like any other record; blank
// records are not counted.
//
// Usage: field_scan FILE [THREADS]
// Prints one line: "<records> <fields> <field bytes> <seconds> <threads>",
// where seconds covers the plan and the scan (the mapping is made and paged
// in before). Exits 1 with a message on any failure.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "driver/chunk_plan.hpp"
#include "text_input/mapped_file.hpp"
#include "text_input/record_walker.hpp"

namespace {

struct Counts {
    std::uint64_t records = 0;
    std::uint64_t fields = 0;
    std::uint64_t field_bytes = 0;  // keeps every view in use
};

Counts scan_chunk(const char* data, std::uint64_t size, std::uint64_t start, std::uint64_t end,
                  const quarn::RecordFormat& format) {
    quarn::RecordReader reader = quarn::make_record_reader(data, size, format);
    quarn::RecordBatch batch;
    Counts c;
    for (std::uint64_t pos = start; pos < end;) {
        quarn::read_records(reader, pos, end, batch);
        for (const quarn::BatchRecord& record : batch.records) {
            ++c.records;
            c.fields += record.count;
            for (std::uint32_t i = 0; i < record.count; ++i) {
                c.field_bytes += batch.fields[record.first + i].size();
            }
        }
        if (batch.too_long) {
            std::fprintf(stderr, "field_scan: a record exceeds the record limit\n");
            std::exit(1);
        }
        pos = batch.next;
    }
    return c;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: field_scan FILE [THREADS]\n");
        return 2;
    }
    const char* path = argv[1];
    const unsigned threads = argc == 3 ? static_cast<unsigned>(std::atoi(argv[2])) : 1u;
    if (threads < 1 || threads > 64) {
        std::fprintf(stderr, "field_scan: THREADS must be 1 to 64\n");
        return 2;
    }
    quarn::MappedFile mapping(path);
    if (!mapping.open()) {
        std::fprintf(stderr, "field_scan: cannot open %s: %s\n", path, std::strerror(errno));
        return 1;
    }
    const char* data = mapping.data;
    const std::uint64_t size = mapping.size;
    // Page the file in first: the scan is measured, not the page cache.
    volatile std::uint64_t touch = 0;
    for (std::uint64_t p = 0; p < size; p += 4096) touch = touch + static_cast<unsigned char>(data[p]);

    const auto started = std::chrono::steady_clock::now();
    const quarn::RecordFormat format = quarn::detect_record_format(data, size, ',', '"', 0);
    const quarn::ChunkPlan plan = quarn::plan_chunks(data, size, threads, format);
    std::vector<Counts> counts(plan.chunk_starts.size());
    std::vector<std::thread> workers;
    for (std::size_t k = 0; k < counts.size(); ++k) {
        workers.emplace_back([&, k] {
            const std::uint64_t start =
                k == 0 ? quarn::first_record_offset(data, size) : plan.chunk_starts[k];
            counts[k] = scan_chunk(data, size, start, plan.chunk_ends[k], format);
        });
    }
    for (std::thread& w : workers) w.join();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    Counts sum;
    for (const Counts& c : counts) {
        sum.records += c.records;
        sum.fields += c.fields;
        sum.field_bytes += c.field_bytes;
    }
    std::printf("%llu %llu %llu %.6f %u\n", static_cast<unsigned long long>(sum.records),
                static_cast<unsigned long long>(sum.fields),
                static_cast<unsigned long long>(sum.field_bytes), seconds, threads);
    return 0;
}

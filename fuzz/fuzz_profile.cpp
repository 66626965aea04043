// Fuzzes a whole profile of arbitrary bytes: the bytes are written to a file
// and profiled with fuzzer-chosen delimiter, quote and escape bytes, header
// mode, sampling and correlation. A failure must be a std::runtime_error; a
// profile must satisfy the counting invariants and render as JSON and text.
//
// Input: delimiter, quote, escape (0: none), a flags byte, then the file.
// Flags: bit 0 no header; bit 1 sampled (3 rows); bit 2 correlate; bit 3
// repeat the file to 16384 bytes or more, so that it is cut into chunks;
// bit 4 "-" as an extra null token.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "driver/profile_builder.hpp"
#include "fuzz_input.hpp"
#include "results/json_report.hpp"
#include "results/text_forms.hpp"

namespace quarn {
namespace {

constexpr size_t kChunkedSize = 16384;  // files this large are cut into chunks
// Every column keeps a sketch and every pair of columns a record per chunk,
// so very wide headers only make the fuzzer slow (or exhaust its memory
// limit); they are tested on their own.
constexpr size_t kMaxDelimiters = 1024;

void expect(bool ok) {
    if (!ok) std::abort();
}

// One file per fuzzing process, rewritten for every input; the file and its
// directory are removed when the fuzzer exits normally.
std::string temp_dir;

void remove_input() {
    std::remove((temp_dir + "/input.csv").c_str());
    rmdir(temp_dir.c_str());
}

const std::string& input_path() {
    static const std::string path = [] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/quarn_fuzz_XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        temp_dir = pattern;
        std::atexit(remove_input);
        return pattern + "/input.csv";
    }();
    return path;
}

void write_file(const std::string& path, const std::string& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
    std::fclose(f);
}

// Delimiters in the first line, where a header that continues inside quotes
// is followed to its first line end outside quotes (escapes not regarded, so
// the count may only come out higher).
bool too_wide(const std::string& bytes, uint8_t delimiter, uint8_t quote) {
    size_t count = 0;
    bool in_quote = false;
    for (const char c : bytes) {
        if (c == '\n' && !in_quote) break;
        in_quote ^= static_cast<uint8_t>(c) == quote;
        count += static_cast<uint8_t>(c) == delimiter ? 1 : 0;
    }
    return count > kMaxDelimiters;
}

void check_profile(const DatasetProfile& p) {
    expect(p.num_rows >= 0);
    expect(p.num_cols == static_cast<int64_t>(p.columns.size()));
    expect(p.num_numeric + p.num_string == p.num_cols);
    int64_t nulls = 0;
    for (const ColumnProfile& c : p.columns) {
        // Every counted row gives each column one cell, every record of the
        // wrong width one parse error.
        expect(c.total_count == c.null_count + c.type_mismatch_count + c.valid_count + c.parse_error_count);
        expect(c.total_count == p.num_rows + c.parse_error_count);
        expect(c.parse_error_count == p.columns.front().parse_error_count);
        expect(c.unique_approx >= 0);
        nulls += c.null_count;
        (void)to_text(c);
    }
    expect(p.total_null_cells == nulls);
    for (const CorrelationResult& r : p.correlations) {
        expect(r.r >= -1.0 - 1e-9 && r.r <= 1.0 + 1e-9);
        (void)to_text(r);
    }
    (void)to_text(p);
    expect(!to_json(p).empty());
}

}  // namespace
}  // namespace quarn

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quarn;
    FuzzInput in{data, size};
    if (!in.has(4)) return 0;
    ProfileOptions options;
    options.delimiter = in.take();
    options.quote_char = in.take();
    options.escape_char = in.take();
    const uint8_t flags = in.take();
    options.has_header = (flags & 1) == 0;
    const bool sampled = (flags & 2) != 0;
    const bool correlate = (flags & 4) != 0;
    if ((flags & 16) != 0) options.null_value = "-";

    std::string bytes(in.text(), in.size);
    if ((flags & 8) != 0 && !bytes.empty()) {
        const std::string once = bytes;
        while (bytes.size() < kChunkedSize) bytes += once;
    }
    if (too_wide(bytes, options.delimiter, options.quote_char)) return 0;
    write_file(input_path(), bytes);

    ProfileBuilder builder(input_path(), options);
    try {
        check_profile(builder.build(sampled, 3, correlate));
    } catch (const std::runtime_error&) {
        // Refused input: a message, nothing else.
    }
    return 0;
}

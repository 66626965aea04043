// Fuzzes the record walker, the record splitter and the chunk plan against
// the byte-at-a-time model of the record rules (tests/cpp/record_model.hpp),
// and the special-byte finder against a byte loop.
//
// Input: delimiter, quote, escape (0: none), a control byte (a start offset
// for the finder; bit 7: records end at CR too; its value mod 7, plus 2: the
// thread count of the plan), then the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/chunk_plan.hpp"
#include "fuzz_input.hpp"
#include "record_model.hpp"
#include "text_input/record_walker.hpp"
#include "text_input/scanner.hpp"

namespace quarn {
namespace {

inline uint8_t at(const char* bytes, size_t i) { return static_cast<uint8_t>(bytes[i]); }

void expect(bool ok) {
    if (!ok) std::abort();
}

size_t model_find_special(const char* bytes, size_t n, size_t start, uint8_t a, uint8_t b) {
    for (size_t p = start; p < n; ++p) {
        const uint8_t c = at(bytes, p);
        if (c == a || c == b || c == '\n' || c == '\r') return p;
    }
    return n;
}

bool within(const std::string_view& view, const char* begin, size_t size) {
    return view.data() >= begin && view.data() + view.size() <= begin + size;
}

// Every record the walker finds, split, against the model's records.
void check_records(const std::string& text, const RecordFormat& format) {
    const char* data = text.data();
    const uint64_t n = text.size();
    const uint64_t first = first_record_offset(data, n);
    const bool regular = !is_irregular_format(format);
    const std::vector<model::Record> want =
        model::records(text, first, format.delimiter, format.quote, format.escape,
                       format.cr_ends_records);
    FieldList fields;
    std::string scratch;
    FieldList tls_fields;
    size_t index = 0;
    for (uint64_t pos = first; pos < n; ++index) {
        const RecordEnd r = next_record(data, n, pos, n, format);
        expect(r.next > pos && r.next <= n && r.content_end >= pos && r.content_end <= r.next);
        const size_t length = static_cast<size_t>(r.content_end - pos);
        split_record(data + pos, length, format.delimiter, format.quote, format.escape, fields,
                     scratch);
        split_record_tls(data + pos, length, format.delimiter, format.quote, format.escape,
                         tls_fields);
        expect(fields.size() == tls_fields.size());
        for (size_t i = 0; i < fields.size(); ++i) {
            expect(fields[i] == tls_fields[i]);
            expect(fields[i].empty() || within(fields[i], data + pos, length) ||
                   within(fields[i], scratch.data(), scratch.size()));
        }
        if (regular) {
            expect(index < want.size());
            const model::Record& m = want[index];
            expect(m.begin == pos && m.content_end == r.content_end && m.next == r.next &&
                   m.terminated == r.found);
            expect(fields.size() == m.fields.size());
            for (size_t i = 0; i < fields.size(); ++i) expect(fields[i] == m.fields[i]);
        }
        pos = r.next;
    }
    if (regular) expect(index == want.size());
}

void check_plan(const std::string& text, unsigned threads, const RecordFormat& format) {
    const ChunkPlan parallel = plan_chunks(text.data(), text.size(), threads, format);
    const ChunkPlan serial = plan_chunks_serial(text.data(), text.size(), threads, format);
    expect(parallel.chunk_starts == serial.chunk_starts);
    expect(parallel.chunk_ends == serial.chunk_ends);
}

}  // namespace
}  // namespace quarn

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quarn;
    FuzzInput in{data, size};
    if (!in.has(4)) return 0;
    const uint8_t delimiter = in.take();
    const uint8_t quote = in.take();
    const uint8_t escape = in.take();
    const uint8_t control = in.take();
    // Exactly the text's bytes, so that any read past its end is caught by
    // the address sanitizer.
    const std::string text(in.text(), in.size);
    const char* record = text.data();
    const size_t n = text.size();

    for (const size_t start : {size_t{0}, size_t{control}, n / 2, n, n + 3}) {
        expect(find_special(record, n, start, delimiter, quote) ==
               model_find_special(record, n, start, delimiter, quote));
        expect(special_finder()(record, n, start, quote, escape) ==
               model_find_special(record, n, start, quote, escape));
    }
    const RecordFormat format =
        make_record_format(delimiter, quote, escape, (control & 0x80) != 0);
    check_records(text, format);
    check_plan(text, 2u + control % 7u, format);
    return 0;
}

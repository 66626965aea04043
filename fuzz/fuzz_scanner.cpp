// Fuzzes the structural scanner against plain byte-by-byte models of its
// rules: the special-byte finder, the quote-parity test (whole and walked
// line by line as a record grows) and the record splitter with unescaping.
//
// Input: delimiter, quote, escape (0: none), a start offset for the finder,
// then the record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_input.hpp"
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

bool model_ends_in_open_quote(const char* bytes, size_t n, uint8_t quote, uint8_t escape) {
    bool in_quote = false;
    size_t p = 0;
    while (p < n) {
        const uint8_t c = at(bytes, p);
        if (escape != 0 && c == escape && p + 1 < n) {
            p += 2;
        } else if (c == quote && in_quote && p + 1 < n && at(bytes, p + 1) == quote) {
            p += 2;
        } else {
            if (c == quote) in_quote = !in_quote;
            p += 1;
        }
    }
    return in_quote;
}

std::string model_unescape(const char* field, size_t len, uint8_t quote, uint8_t escape) {
    std::string out;
    size_t i = 0;
    while (i < len) {
        const uint8_t c = at(field, i);
        const bool pair = i + 1 < len && ((escape != 0 && c == escape) || (c == quote && at(field, i + 1) == quote));
        if (pair) {
            out.push_back(field[i + 1]);
            i += 2;
        } else {
            out.push_back(field[i]);
            i += 1;
        }
    }
    return out;
}

std::vector<std::string> model_split(const char* bytes, size_t n, uint8_t delimiter, uint8_t quote,
                                     uint8_t escape) {
    std::vector<std::string> fields;
    size_t p = 0;
    size_t start = 0;
    bool quoted = false;
    bool needs_unescape = false;
    bool in_quote = false;
    auto emit = [&](size_t end) {
        size_t len = end - start;
        if (quoted && len != 0 && at(bytes, end - 1) == quote) --len;
        fields.push_back(needs_unescape ? model_unescape(bytes + start, len, quote, escape)
                                        : std::string(bytes + start, len));
    };
    while (p < n) {
        const uint8_t c = at(bytes, p);
        if (in_quote) {
            if (escape != 0 && c == escape) {
                if (p + 1 < n) {
                    needs_unescape = true;
                    p += 2;
                    continue;
                }
                if (escape == quote) in_quote = false;
            } else if (c == quote) {
                if (p + 1 < n && at(bytes, p + 1) == quote) {
                    needs_unescape = true;
                    p += 2;
                    continue;
                }
                in_quote = false;
            }
            p += 1;
            continue;
        }
        p = model_find_special(bytes, n, p, delimiter, quote);
        if (p == n) break;
        const uint8_t s = at(bytes, p);
        if (s == quote) {
            start = p + 1;
            quoted = true;
            in_quote = true;
        } else if (s == delimiter) {
            emit(p);
            start = p + 1;
            quoted = false;
            needs_unescape = false;
        }
        p += 1;
    }
    emit(n);
    return fields;
}

bool within(const std::string_view& view, const char* begin, size_t size) {
    return view.data() >= begin && view.data() + view.size() <= begin + size;
}

void check_split(const char* record, size_t n, uint8_t delimiter, uint8_t quote, uint8_t escape) {
    FieldList fields;
    std::string scratch;
    split_record(record, n, delimiter, quote, escape, fields, scratch);
    const std::vector<std::string> expected = model_split(record, n, delimiter, quote, escape);
    expect(fields.size() == expected.size());
    for (size_t i = 0; i < fields.size(); ++i) {
        expect(fields[i] == expected[i]);
        expect(fields[i].empty() || within(fields[i], record, n) ||
               within(fields[i], scratch.data(), scratch.size()));
    }
    FieldList tls_fields;
    split_record_tls(record, n, delimiter, quote, escape, tls_fields);
    expect(tls_fields.size() == expected.size());
    for (size_t i = 0; i < tls_fields.size(); ++i) expect(tls_fields[i] == expected[i]);
}

// The record grown line by line, as the type sample does with a record that
// spans lines: the walked test must agree with the whole test at every step.
void check_quote_walk(const char* record, size_t n, uint8_t quote, uint8_t escape) {
    std::string grown;
    QuoteWalk walk;
    size_t from = 0;
    while (from <= n) {
        size_t lf = from;
        while (lf < n && record[lf] != '\n') ++lf;
        grown.append(record + from, lf - from);
        const bool walked = ends_in_open_quote(grown.data(), grown.size(), quote, escape, walk);
        expect(walked == model_ends_in_open_quote(grown.data(), grown.size(), quote, escape));
        if (lf == n) break;
        grown.push_back('\n');
        from = lf + 1;
    }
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
    const size_t start_hint = in.take();
    // A copy of exactly the record's bytes, so that any read past its end is
    // caught by the address sanitizer.
    const std::vector<char> copy(in.text(), in.text() + in.size);
    const char* record = copy.data();
    const size_t n = copy.size();

    for (const size_t start : {size_t{0}, start_hint, n / 2, n, n + 3}) {
        expect(find_special(record, n, start, delimiter, quote) ==
               model_find_special(record, n, start, delimiter, quote));
        expect(special_finder()(record, n, start, quote, escape) ==
               model_find_special(record, n, start, quote, escape));
    }
    expect(ends_in_open_quote(record, n, quote, escape) == model_ends_in_open_quote(record, n, quote, escape));
    check_quote_walk(record, n, quote, escape);
    check_split(record, n, delimiter, quote, escape);
    return 0;
}

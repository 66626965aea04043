// A byte-at-a-time model of delimited-text records, written from the rules
// (see text_input/record_walker.hpp), not from the code: the oracle for the
// record walker, the field splitter and the chunk plan.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace quarn {
namespace model {

struct Record {
    size_t begin = 0;        // first byte
    size_t content_end = 0;  // end of its bytes, without its line end
    size_t next = 0;         // first byte after its line end (the size at the end)
    bool terminated = false; // a line end closed it
    std::vector<std::string> fields;
};

// The records of text[start, size), empty ones included.
inline std::vector<Record> records(const std::string& text, size_t start, uint8_t delimiter,
                                   uint8_t quote, uint8_t escape, bool cr_ends_records) {
    if (escape == quote) escape = 0;
    enum State { kFieldStart, kUnquoted, kQuoted, kQuotedEscape, kQuotedQuote, kTail };
    std::vector<Record> out;
    Record rec;
    rec.begin = start;
    State state = kFieldStart;
    bool quoted = false;
    std::string content;  // unquoted: the field; quoted: the quoted part, unescaped
    std::string tail;     // quoted: the closing quote and what follows it
    auto emit_field = [&] {
        rec.fields.push_back(quoted && tail.size() > 1 ? content + tail : content);
        content.clear();
        tail.clear();
        quoted = false;
        state = kFieldStart;
    };
    auto drop_final_cr = [&] {  // one CR before the LF is not part of the record
        std::string& last = quoted ? tail : content;
        if (!last.empty() && last.back() == '\r' && (!quoted || last.size() > 1)) {
            last.pop_back();
            --rec.content_end;
        }
    };
    auto is_line_end = [&](uint8_t c) { return c == '\n' || (cr_ends_records && c == '\r'); };
    for (size_t i = start; i < text.size(); ++i) {
        const auto c = static_cast<uint8_t>(text[i]);
        if (state == kQuotedEscape) {
            content.push_back(static_cast<char>(c));
            state = kQuoted;
            continue;
        }
        if (state == kQuoted) {
            if (escape != 0 && c == escape) {
                state = kQuotedEscape;
            } else if (c == quote) {
                state = kQuotedQuote;
            } else {
                content.push_back(static_cast<char>(c));
            }
            continue;
        }
        if (state == kQuotedQuote) {
            if (c == quote) {
                content.push_back(static_cast<char>(c));
                state = kQuoted;
                continue;
            }
            tail.push_back(static_cast<char>(quote));
            state = kTail;
        }
        // Outside quotes.
        if (is_line_end(c)) {
            rec.content_end = i;
            if (!cr_ends_records && state != kFieldStart) drop_final_cr();
            emit_field();
            rec.next = i + 1;
            rec.terminated = true;
            out.push_back(rec);
            rec = Record{};
            rec.begin = i + 1;
            continue;
        }
        if (c == delimiter) {
            emit_field();
            continue;
        }
        if (state == kFieldStart) {
            if (c == quote) {
                quoted = true;
                state = kQuoted;
                continue;
            }
            state = kUnquoted;
        }
        (state == kTail ? tail : content).push_back(static_cast<char>(c));
    }
    if (rec.begin < text.size()) {
        rec.content_end = text.size();
        if (state == kQuotedQuote) {
            tail.push_back(static_cast<char>(quote));
            state = kTail;
        }
        if (state == kQuotedEscape) content.push_back(static_cast<char>(escape));
        if (!cr_ends_records && (state == kUnquoted || state == kTail)) drop_final_cr();
        emit_field();
        rec.next = text.size();
        out.push_back(rec);
    }
    return out;
}

// The escape bytes and line-end rules the randomised tests run under, with
// ',' as the delimiter and '"' as the quote (an escape equal to the quote is none).
struct Dialect {
    uint8_t escape;
    bool cr_ends_records;
};
inline std::vector<Dialect> dialects() {
    return {{0, false}, {0, true}, {'\\', false}, {'\\', true}, {'"', false}, {'"', true}};
}

// Random text of up to max_length bytes from the small alphabet of the rules.
inline std::string random_text(std::mt19937& rng, size_t max_length) {
    static const char alphabet[] = {',', '"', '\\', '\r', '\n', 'a', 'b'};
    std::string text(rng() % (max_length + 1), 'a');
    for (char& c : text) c = alphabet[rng() % sizeof alphabet];
    return text;
}

// `rounds` random texts of up to max_length bytes under every dialect.
struct RandomCase {
    Dialect dialect;
    std::string text;
};
inline std::vector<RandomCase> random_cases(unsigned seed, int rounds, size_t max_length) {
    std::mt19937 rng(seed);
    std::vector<RandomCase> cases;
    for (const Dialect d : dialects()) {
        for (int round = 0; round < rounds; ++round) cases.push_back({d, random_text(rng, max_length)});
    }
    return cases;
}

}  // namespace model
}  // namespace quarn

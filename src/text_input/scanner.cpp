#include "text_input/scanner.hpp"

#include <cstring>

#include <algorithm>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quarn {

namespace {

constexpr uint8_t kLf = 10;
constexpr uint8_t kCr = 13;
constexpr size_t kMinScratch = 4096;

inline uint8_t byte_at(const char* bytes, size_t i) noexcept {
    return static_cast<uint8_t>(bytes[i]);
}

// The bytes one search stops at: a, b, LF and CR. The splitter prepares them
// once per record rather than once per field.
struct SpecialBytes {
    uint8_t a;
    uint8_t b;
#if defined(__SSE2__)
    __m128i va, vb, vlf, vcr;  // each byte broadcast over 16 lanes
#endif
};

inline SpecialBytes make_special_bytes(uint8_t a, uint8_t b) noexcept {
#if defined(__SSE2__)
    return {a, b, _mm_set1_epi8(static_cast<char>(a)), _mm_set1_epi8(static_cast<char>(b)),
            _mm_set1_epi8(static_cast<char>(kLf)), _mm_set1_epi8(static_cast<char>(kCr))};
#else
    return {a, b};
#endif
}

#if defined(__SSE2__)
// Bit i set when byte i of the 16 at `at` is special.
inline unsigned special_mask(const char* at, const SpecialBytes& s) noexcept {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i hit =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, s.va), _mm_cmpeq_epi8(v, s.vb)),
                     _mm_or_si128(_mm_cmpeq_epi8(v, s.vlf), _mm_cmpeq_epi8(v, s.vcr)));
    return static_cast<unsigned>(_mm_movemask_epi8(hit));
}
#endif

// find_special with prepared bytes, inlined into the splitter's loops.
inline size_t find_prepared(const char* bytes, size_t n, size_t start,
                            const SpecialBytes& s) noexcept {
    if (start >= n) {
        return n;
    }
    size_t p = start;
#if defined(__SSE2__)
    // PERF NOTE: 16 bytes per step; the tail is one overlapping block ending at
    // n, with the bytes already passed masked off, so no byte past n is read
    // and spans of 16 bytes or more never fall back to the byte loop.
    if (n >= 16) {
        for (; p + 16 <= n; p += 16) {
            const unsigned mask = special_mask(bytes + p, s);
            if (mask != 0) {
                return p + static_cast<size_t>(__builtin_ctz(mask));
            }
        }
        if (p == n) {
            return n;
        }
        const size_t base = n - 16;
        const unsigned mask = special_mask(bytes + base, s) >> (p - base);
        return mask != 0 ? p + static_cast<size_t>(__builtin_ctz(mask)) : n;
    }
#endif
    for (; p < n; ++p) {
        const uint8_t c = byte_at(bytes, p);
        if (c == s.a || c == s.b || c == kLf || c == kCr) {
            return p;
        }
    }
    return n;
}

}  // namespace

size_t find_special(const char* bytes, size_t n, size_t start, uint8_t a, uint8_t b) noexcept {
    return find_prepared(bytes, n, start, make_special_bytes(a, b));
}

// PERF NOTE: runs between escape pairs are copied with one append each.
void append_unescaped(const char* field, size_t len, uint8_t quote, uint8_t escape,
                      std::string& out) {
    size_t run = 0;
    size_t i = 0;
    while (i + 1 < len) {
        const uint8_t c = byte_at(field, i);
        const bool pair = (escape != 0 && c == escape) ||
                          (c == quote && byte_at(field, i + 1) == quote);
        if (!pair) {
            ++i;
            continue;
        }
        out.append(field + run, i - run);
        out.push_back(field[i + 1]);
        i += 2;
        run = i;
    }
    out.append(field + run, len - run);
}

SpecialFinder special_finder() noexcept {
    static std::once_flag once;
    static SpecialFinder finder = nullptr;
    std::call_once(once, [] { finder = &find_special; });
    return finder;
}

bool ends_in_open_quote(const char* bytes, size_t n, uint8_t quote, uint8_t escape,
                        QuoteWalk& walk) noexcept {
    // Only quotes and escapes change the state, so the finder skips the rest
    // (it also stops at CR and LF, which are ordinary here).
    const SpecialBytes stops = make_special_bytes(quote, escape != 0 ? escape : quote);
    size_t p = walk.pos;
    bool in_quote = walk.in_quote;
    if (n > 0) {
        // Settle every byte whose successor is in view; the last byte waits,
        // since its meaning depends on what may be appended after it.
        const size_t last = n - 1;
        while (p < last) {
            p = find_prepared(bytes, last, p, stops);
            if (p >= last) {
                break;
            }
            const uint8_t c = byte_at(bytes, p);
            if (escape != 0 && c == escape) {
                p += 2;
                continue;
            }
            if (c == quote) {
                if (in_quote && byte_at(bytes, p + 1) == quote) {
                    p += 2;
                    continue;
                }
                in_quote = !in_quote;
            }
            p += 1;
        }
    }
    walk.pos = p;
    walk.in_quote = in_quote;
    // A final quote toggles; a final escape is no escape.
    if (p < n && byte_at(bytes, p) == quote) {
        return !in_quote;
    }
    return in_quote;
}

bool ends_in_open_quote(const char* bytes, size_t n, uint8_t quote, uint8_t escape) noexcept {
    QuoteWalk walk;
    return ends_in_open_quote(bytes, n, quote, escape, walk);
}

void split_record(const char* bytes, size_t n, uint8_t delimiter, uint8_t quote,
                  uint8_t escape, FieldList& fields, std::string& scratch) {
    fields.clear();
    scratch.clear();
    // Outside quotes the walk stops at delimiters and quotes; inside, only
    // the quote and the escape matter (CR and LF stops just move on).
    const SpecialBytes outer_stops = make_special_bytes(delimiter, quote);
    const SpecialBytes inner_stops = make_special_bytes(quote, escape != 0 ? escape : quote);
    size_t p = 0;
    size_t start = 0;             // first byte of the current field
    bool quoted = false;          // the current field began with a quote
    bool needs_unescape = false;  // the current field holds an escape or a doubled quote
    bool in_quote = false;        // the walk is inside quotes

    auto emit = [&](size_t end) {
        size_t len = end - start;
        if (quoted && len != 0 && byte_at(bytes, end - 1) == quote) {
            --len;  // the closing quote
        }
        if (!needs_unescape) {
            fields.emplace_back(bytes + start, len);
            return;
        }
        // Unescaped text never outgrows the record, so once the buffer holds
        // n bytes it does not move while this record is split and earlier
        // views into it stay valid. Records without escapes never grow it.
        if (scratch.capacity() < n) {
            scratch.reserve(std::max(n, kMinScratch));
        }
        const size_t offset = scratch.size();
        append_unescaped(bytes + start, len, quote, escape, scratch);
        fields.emplace_back(scratch.data() + offset, scratch.size() - offset);
    };

    while (p < n) {
        if (in_quote) {
            p = find_prepared(bytes, n, p, inner_stops);
            if (p == n) {
                break;
            }
            const uint8_t c = byte_at(bytes, p);
            if (escape != 0 && c == escape) {
                if (p + 1 < n) {
                    needs_unescape = true;
                    p += 2;
                    continue;
                }
                if (escape == quote) {
                    in_quote = false;
                }
            } else if (c == quote) {
                if (p + 1 < n && byte_at(bytes, p + 1) == quote) {
                    needs_unescape = true;
                    p += 2;
                    continue;
                }
                in_quote = false;
            }
            p += 1;
            continue;
        }
        p = find_prepared(bytes, n, p, outer_stops);
        if (p == n) {
            break;
        }
        const uint8_t c = byte_at(bytes, p);
        if (c == quote) {
            // Bytes of the field before an opening quote are dropped.
            start = p + 1;
            quoted = true;
            in_quote = true;
        } else if (c == delimiter) {
            emit(p);
            start = p + 1;
            quoted = false;
            needs_unescape = false;
        }
        // A CR or LF (a record spanning lines) stays part of the field.
        p += 1;
    }
    emit(n);
}

void split_record_tls(const char* bytes, size_t n, uint8_t delimiter, uint8_t quote,
                      uint8_t escape, FieldList& fields) {
    thread_local std::string scratch;
    split_record(bytes, n, delimiter, quote, escape, fields, scratch);
}

uint64_t record_end(const char* data, uint64_t pos, uint64_t total, uint8_t quote, uint8_t escape,
                    uint64_t& next) noexcept {
    const void* hit = pos < total ? std::memchr(data + pos, '\n', total - pos) : nullptr;
    if (hit == nullptr) {
        next = total;
        return total;
    }
    const uint64_t lf = static_cast<uint64_t>(static_cast<const char*>(hit) - data);
    next = lf + 1;
    // PERF NOTE: the quote walk runs only for lines that end inside quotes.
    if (!ends_in_open_quote(data + pos, static_cast<size_t>(lf - pos), quote, escape)) return lf;
    const char q = static_cast<char>(quote);
    const char e = static_cast<char>(escape);
    bool in_quotes = true;
    uint64_t p = lf;
    while (p < total) {
        const char c = data[p];
        if (escape != 0 && c == e && p + 1 < total) {
            p += 2;
        } else if (c == q) {
            if (in_quotes && p + 1 < total && data[p + 1] == q) {
                p += 2;
            } else {
                in_quotes = !in_quotes;
                ++p;
            }
        } else if (c == '\n' && !in_quotes) {
            next = p + 1;
            return p;
        } else {
            ++p;
        }
    }
    next = total;
    return total;
}

}  // namespace quarn

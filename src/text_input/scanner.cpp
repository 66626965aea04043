#include "text_input/scanner.hpp"

#include "text_input/record_walker.hpp"

#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quarn {

namespace {

constexpr uint8_t kLf = 10;
constexpr uint8_t kCr = 13;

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

// PERF NOTE: runs between escape pairs are copied with one append each, and
// the next quote or escape is found 16 bytes at a time (long quoted texts
// hold few of them), not byte by byte.
void append_unescaped(const char* field, size_t len, uint8_t quote, uint8_t escape,
                      std::string& out) {
    const SpecialBytes special = make_special_bytes(quote, escape != 0 ? escape : quote);
    size_t run = 0;
    size_t i = 0;
    for (;;) {
        i = find_prepared(field, len, i, special);  // also stops at LF and CR: the test below passes them
        if (i + 1 >= len) break;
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

void split_record(const char* bytes, size_t n, uint8_t delimiter, uint8_t quote,
                  uint8_t escape, FieldList& fields, std::string& scratch) {
    split_fields(bytes, n, delimiter, quote, escape, fields, scratch);
}

void split_record_tls(const char* bytes, size_t n, uint8_t delimiter, uint8_t quote,
                      uint8_t escape, FieldList& fields) {
    thread_local std::string scratch;
    split_record(bytes, n, delimiter, quote, escape, fields, scratch);
}

}  // namespace quarn

// Fuzzes value classification and parsing against plain models of their
// rules: null tokens, the type a field votes for, decimal parsing (the model
// checks the grammar itself and converts with strtod, which rounds correctly
// in the C locale), integer parsing with exact 64-bit limits, boolean words.
//
// Input: the bytes of one field.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "text_input/value_classify.hpp"

namespace quarn {
namespace {

void expect(bool ok) {
    // An explicit abort still stops the fuzzer on a mismatch in builds where NDEBUG removes
    // assert.
    if (!ok) std::abort();
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
// The range covers tab, LF, VT, FF and CR, whatever the locale.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_ignoring_case(std::string_view s, std::string_view word) {
    if (s.size() != word.size()) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        if (fold(s[i]) != fold(word[i])) return false;
    }
    return true;
}

// The field is compared untrimmed, so "NA" is null but " NA" is not.
bool model_null(std::string_view s) {
    if (s.empty()) return true;
    for (const char* token : {"?", "na", "nan", "n/a", "null", "none", "#n/a"}) {
        if (same_ignoring_case(s, token)) return true;
    }
    return false;
}

// True with the value when s is a decimal number by the documented grammar.
bool model_double(std::string_view s, double& value) {
    size_t first = 0;
    size_t last = s.size();
    while (first < last && is_space(s[first])) ++first;
    while (last > first && is_space(s[last - 1])) --last;
    if (first == last) return false;
    // The sign is dropped before the copy; a "+" with nothing after it is refused.
    if (s[first] == '+' && ++first == last) return false;
    // strtod needs a terminating NUL, which a string_view does not promise, hence the copy.
    const std::string text(s.substr(first, last - first));
    size_t p = 0;
    if (text[p] == '-') ++p;
    // Counts digits on both sides of the point, so "5." and ".5" pass while "." and "-" fail.
    size_t digits = 0;
    bool nonzero = false;
    for (; p < text.size() && is_digit(text[p]); ++p, ++digits) nonzero |= text[p] != '0';
    if (p < text.size() && text[p] == '.') {
        for (++p; p < text.size() && is_digit(text[p]); ++p, ++digits) nonzero |= text[p] != '0';
    }
    if (digits == 0) return false;
    if (p < text.size() && (text[p] == 'e' || text[p] == 'E')) {
        ++p;
        if (p < text.size() && (text[p] == '+' || text[p] == '-')) ++p;
        size_t exponent_digits = 0;
        for (; p < text.size() && is_digit(text[p]); ++p) ++exponent_digits;
        if (exponent_digits == 0) return false;
    }
    if (p != text.size()) return false;
    const double parsed = std::strtod(text.c_str(), nullptr);
    // A finite zero is accepted only if every mantissa digit was 0: "0e5" passes, but "1e-400"
    // underflows to 0 and is refused, as is "1e400", which overflows to infinity.
    if (!std::isfinite(parsed) || (parsed == 0.0 && nonzero)) return false;
    value = parsed;
    return true;
}

bool exact_bool_word(std::string_view s) {
    for (const char* word : {"true", "True", "TRUE", "false", "False", "FALSE", "yes", "Yes", "YES", "no",
                             "No", "NO", "Y", "N", "y", "n"}) {
        if (s == word) return true;
    }
    return false;
}

// The order of the tests decides the type. "1" votes int although model_bool also reads it as
// true, and "yEs" votes string because only the listed spellings count here.
int32_t model_classify(std::string_view s) {
    if (s.empty()) return kTypeUnknown;
    if (exact_bool_word(s)) return kTypeBool;
    const bool sign = s[0] == '+' || s[0] == '-';
    // Without this guard a lone sign would leave i at the end and count as an integer; instead
    // model_double refuses it and it becomes a string.
    if (!(sign && s.size() == 1)) {
        size_t i = sign ? 1 : 0;
        while (i < s.size() && is_digit(s[i])) ++i;
        // Neither length nor range matters here, so thirty digits still vote int though model_int
        // refuses them. Nothing is trimmed either: " 12" falls through to model_double and votes
        // float.
        if (i == s.size()) return kTypeInt;
    }
    double ignored = 0.0;
    return model_double(s, ignored) ? kTypeFloat : kTypeStr;
}

// Trailing whitespace is dropped but leading whitespace is refused, and every refusal returns the
// default IntField.
IntField model_int(std::string_view s) {
    IntField r;
    if (s.empty()) return r;
    size_t i = 0;
    const bool negative = s[0] == '-';
    if (negative || s[0] == '+') i = 1;
    size_t end = s.size();
    while (end > i && is_space(s[end - 1])) --end;
    // The largest 64-bit value has 20 digits, and 20 digits cannot overflow the 128-bit magnitude.
    // Leading zeros count towards the limit.
    if (end == i || end - i > 20) return r;
    unsigned __int128 magnitude = 0;
    for (; i < end; ++i) {
        if (!is_digit(s[i])) return r;
        magnitude = magnitude * 10 + static_cast<unsigned>(s[i] - '0');
    }
    const unsigned __int128 u64_max = ~uint64_t{0};
    const unsigned __int128 two_63 = static_cast<unsigned __int128>(1) << 63;
    if (magnitude > u64_max) return r;
    if (negative) {
        if (magnitude > two_63) return r;
        r.kind = IntKind::kSigned;
        // Negating in 128 bits keeps -9223372036854775808 exact, whose magnitude does not fit in
        // int64_t.
        r.signed_value = static_cast<int64_t>(-static_cast<__int128>(magnitude));
    } else if (magnitude < two_63) {
        r.kind = IntKind::kSigned;
        r.signed_value = static_cast<int64_t>(magnitude);
    } else {
        r.kind = IntKind::kUnsigned;
        r.unsigned_value = static_cast<uint64_t>(magnitude);
    }
    return r;
}

BoolWord model_bool(std::string_view s) {
    for (const char* word : {"1", "true", "yes", "y"}) {
        if (same_ignoring_case(s, word)) return BoolWord::kTrue;
    }
    for (const char* word : {"0", "false", "no", "n"}) {
        if (same_ignoring_case(s, word)) return BoolWord::kFalse;
    }
    return BoolWord::kNotBool;
}

}  // namespace
}  // namespace quarn

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quarn;
    // Exactly the field's bytes, so that a read past them is caught.
    const std::vector<char> copy(data, data + size);
    const char* bytes = copy.data();
    const std::string_view field(bytes, size);

    expect(is_null_token(bytes, size) == model_null(field));
    expect(classify_field(bytes, size) == model_classify(field));

    double value = 0.0;
    double expected = 0.0;
    const bool parsed = parse_double(bytes, size, value);
    expect(parsed == model_double(field, expected));
    // The sign bit is compared separately because -0.0 == 0.0 would hide a lost sign.
    if (parsed) expect(value == expected && std::signbit(value) == std::signbit(expected));

    const IntField got = parse_int_field(bytes, size);
    const IntField want = model_int(field);
    // The kinds must agree first, since they select which value member is compared below.
    expect(got.kind == want.kind);
    if (got.kind == IntKind::kSigned) expect(got.signed_value == want.signed_value);
    if (got.kind == IntKind::kUnsigned) expect(got.unsigned_value == want.unsigned_value);

    expect(parse_bool_word(bytes, size) == model_bool(field));
    return 0;
}

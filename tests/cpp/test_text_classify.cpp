/*
 * Checks the functions that judge the bytes of a single field: whether it is null, which column
 * type it votes for, and what double, integer or boolean it reads as. Tables pin down accepted
 * forms, near misses and limits, and two loops compare the number parsers with the standard
 * library on 200000 random texts each. Table and random texts pass through Field, so the functions
 * get a pointer and a length with no terminating zero byte to lean on. The rules differ between
 * functions: "1" votes for int in classify_field, yet parse_bool_word reads it as true. The tests
 * share no state and can run in any order.
 */
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "text_input/value_classify.hpp"

namespace quarn {
namespace {

// Each case text is copied into a buffer of exactly its size, so that a
// sanitizer build catches any read past the field.
struct Field {
    explicit Field(const std::string& text) : bytes(text.begin(), text.end()) {}
    // An empty field is passed as a null pointer with size 0, so each function tested through
    // Field must cope with that without reading.
    const char* data() const { return bytes.empty() ? nullptr : bytes.data(); }
    size_t size() const { return bytes.size(); }
    // A vector rather than a string, because a string keeps a zero byte after its text and a read
    // one past the end would go unnoticed.
    std::vector<char> bytes;
};

// The whole field must match, with no trimming: "NA " and " NA" are not null. The last case is
// three bytes long, like "nan" and "n/a", so a test by length and first letter alone would get it
// wrong.
TEST(IsNullToken, RecognisesTheTokensInAnyAsciiCase) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", true},       {"?", true},      {"na", true},     {"NA", true},
        {"nA", true},     {"nan", true},    {"NaN", true},    {"n/a", true},
        {"N/A", true},    {"null", true},   {"NULL", true},   {"None", true},
        {"#n/a", true},   {"#N/A", true},   {"-", false},     {"??", false},
        {" ", false},     {"NA ", false},   {" NA", false},   {"nil", false},
        {"nulls", false}, {"n", false},     {"#NA", false},   {"0", false},
        {"N\\A", false},  {"nul", false},   {"n\xc3\xa1", false},
    };
    for (const auto& [text, expected] : cases) {
        const Field f(text);
        EXPECT_EQ(is_null_token(f.data(), f.size()), expected) << "[" << text << "]";
    }
}

TEST(NullWords, DefaultsAndFurtherWordsAsChosen) {
    NullWords defaults;                   // the built-in words only
    NullWords extra;                      // the built-in words and two more
    // A lone dash is not a built-in word, so the "-" row is null only for the set that adds it.
    extra.add("-");
    extra.add("missing value");
    extra.add("");                        // adds nothing
    // The leading false turns the built-in words off, and with them the match on empty text: the
    // "" row expects false from only.matches.
    NullWords only{false, {}, 0};         // no built-in word, one further word
    // Added words keep their case, so "None" matches here while "none" and "NONE" do not, though
    // the built-in words take all three.
    only.add("None");
    // text, defaults, extra, only; the further words match case-sensitively.
    const std::vector<std::tuple<std::string, bool, bool, bool>> cases = {
        {"", true, true, false},          {"NA", true, true, false},
        {"none", true, true, false},      {"None", true, true, true},
        {"-", false, true, false},        {"missing value", false, true, false},
        {"Missing value", false, false, false}, {"missing valu", false, false, false},
        {"nothing", false, false, false}, {"NONE", true, true, false},
    };
    // Two words and not three, since adding the empty word changes nothing.
    EXPECT_EQ(extra.words.size(), 2u);
    // The length of "missing value", the longer of the two added words; the empty word added after
    // it must not lower it.
    EXPECT_EQ(extra.longest, 13u);
    for (const auto& [text, in_defaults, in_extra, in_only] : cases) {
        const Field f(text);
        EXPECT_EQ(defaults.matches(f.data(), f.size()), in_defaults) << "[" << text << "]";
        EXPECT_EQ(extra.matches(f.data(), f.size()), in_extra) << "[" << text << "]";
        EXPECT_EQ(only.matches(f.data(), f.size()), in_only) << "[" << text << "]";
        // A field of delimited text is null when empty, whatever the words.
        EXPECT_EQ(is_null_field(f.data(), f.size(), only), in_only || text.empty()) << "[" << text << "]";
    }
}

// The vote is stricter than the parsers in places. Bool words count only in lower case, upper case
// or with a leading capital, so "yES" votes for text although parse_bool_word accepts it. "1" and
// "0" vote for int, not bool. Apart from empty text, null words get no special treatment: "NaN"
// votes for text, so a caller has to test for null first.
TEST(ClassifyField, GivesTheTypeEachFieldVotesFor) {
    const std::vector<std::pair<std::string, ColumnType>> cases = {
        {"", kTypeUnknown},
        {"007", kTypeInt},
        {"-12", kTypeInt},
        {"+5", kTypeInt},
        {"1", kTypeInt},
        {"0", kTypeInt},
        {"123456789012345678901234567890", kTypeInt},  // no digit limit here
        {"+", kTypeStr},
        {"-", kTypeStr},
        {"1.5", kTypeFloat},
        {"1e3", kTypeFloat},
        {".5", kTypeFloat},
        {"5.", kTypeFloat},
        {" 12 ", kTypeFloat},  // not an int with spaces, but parse_double trims
        {"-0.0", kTypeFloat},
        {"1,000", kTypeStr},
        {"12abc", kTypeStr},
        {"inf", kTypeStr},
        {"NaN", kTypeStr},
        {"0x1A", kTypeStr},
        {"true", kTypeBool},  {"True", kTypeBool},  {"TRUE", kTypeBool},
        {"false", kTypeBool}, {"False", kTypeBool}, {"FALSE", kTypeBool},
        {"yes", kTypeBool},   {"Yes", kTypeBool},   {"YES", kTypeBool},
        {"no", kTypeBool},    {"No", kTypeBool},    {"NO", kTypeBool},
        {"Y", kTypeBool},     {"N", kTypeBool},     {"y", kTypeBool},
        {"n", kTypeBool},
        {"yES", kTypeStr},    {"tRUE", kTypeStr},   {"t", kTypeStr},
        {"f", kTypeStr},      {"on", kTypeStr},     {"off", kTypeStr},
        {"nO", kTypeStr},
    };
    for (const auto& [text, expected] : cases) {
        const Field f(text);
        EXPECT_EQ(classify_field(f.data(), f.size()), expected) << "[" << text << "]";
    }
}

// One text with its expected outcome; value is compared only for accepted texts, and the refused
// ones carry a 0 as filler.
struct DoubleCase {
    std::string text;
    bool accepted;
    double value;
};

// Results out of range are refused and not turned into infinity or zero: 1e309 and 1e-400 fail,
// while 0e-400 passes because its digits are all zero. Whitespace is trimmed at both ends but not
// allowed after the sign, so "+ 5" fails.
TEST(ParseDouble, AcceptsDecimalTextAndRefusesTheRest) {
    const double max = std::numeric_limits<double>::max();
    const std::vector<DoubleCase> cases = {
        {"7", true, 7.0},
        {"42", true, 42.0},
        {"+42", true, 42.0},
        {"-42", true, -42.0},
        {"999999999999999", true, 999999999999999.0},     // 15 digits
        {"9007199254740993", true, 9007199254740992.0},   // 16 digits, rounded to nearest
        {"2.5", true, 2.5},
        {" \t2.5\t ", true, 2.5},
        {"\n\v\f\r1\r\n", true, 1.0},
        {"+.5", true, 0.5},
        {"-.5", true, -0.5},
        {"5.", true, 5.0},
        {"1e3", true, 1000.0},
        {"1E+3", true, 1000.0},
        {"2.5e-3", true, 0.0025},
        {"0.1", true, 0.1},
        {"1.7976931348623157e308", true, max},
        {"4.9e-324", true, 4.9e-324},                     // smallest subnormal
        {"0.0e-400", true, 0.0},
        {"0e-400", true, 0.0},
        {"-0e5", true, -0.0},
        {"", false, 0},
        {" ", false, 0},
        {"+", false, 0},
        {"-", false, 0},
        {".", false, 0},
        {"+ 5", false, 0},
        {"- 5", false, 0},
        {"++5", false, 0},
        {"--5", false, 0},
        {"1e", false, 0},
        {"1e+", false, 0},
        {"1.2.3", false, 0},
        {".5.3", false, 0},
        {"-.5.3", false, 0},
        {"5..3", false, 0},
        {"1.5-", false, 0},
        {"12.34.", false, 0},
        {"-1234567890.12345", true, -1234567890.12345},   // 15 digits and a point
        {"1234567890.123456", true, 1234567890.123456},   // 16 digits: the general parse
        {"000000000000000.5", true, 0.5},                 // 16 digits, leading zeros
        {"1,5", false, 0},
        {"12abc", false, 0},
        {"1 2", false, 0},
        {"1e309", false, 0},                              // overflow
        {"-1e309", false, 0},
        {"1.8e308", false, 0},
        {"1e-400", false, 0},                             // underflow
        {"-2e-400", false, 0},
        {"0.0000001e-330", false, 0},
        {"inf", false, 0},
        {"-inf", false, 0},
        {"+inf", false, 0},
        {"Infinity", false, 0},
        {"-infinity", false, 0},
        {"nan", false, 0},
        {"-NaN", false, 0},
        {"0x10", false, 0},
        {"0x1p3", false, 0},
        {"-0x10", false, 0},
    };
    for (const auto& c : cases) {
        const Field f(c.text);
        // A marker that no case expects as its result. If it is still there after a refusal, the
        // parser left the output alone, which callers may then rely on.
        double value = 12345.0;
        const bool accepted = parse_double(f.data(), f.size(), value);
        EXPECT_EQ(accepted, c.accepted) << "[" << c.text << "]";
        // Where the two disagree the check above has already failed, and comparing values would
        // only add noise.
        if (c.accepted && accepted) {
            EXPECT_EQ(value, c.value) << "[" << c.text << "]";
            // Equality treats -0.0 and 0.0 as the same, so "-0e5" needs its sign checked
            // separately.
            EXPECT_EQ(std::signbit(value), std::signbit(c.value)) << "[" << c.text << "]";
        }
        if (!c.accepted) {
            EXPECT_EQ(value, 12345.0) << "refusal wrote the value for [" << c.text << "]";
        }
    }
}

// Decimal texts of up to 17 digits with the point anywhere, against the C
// library's correctly rounded strtod, bit for bit.
TEST(ParseDouble, DecimalTextsEqualStrtod) {
    // The fixed seed gives the same texts on each run, so a failure can be repeated.
    std::mt19937_64 random(20261215);
    for (int n = 0; n < 200000; ++n) {
        const size_t digits = 1 + random() % 17;
        std::string text;
        switch (random() % 3) {
            case 0: text += '-'; break;
            case 1: text += '+'; break;
            default: break;
        }
        // A point of 0 leaves the point out as well, because the loop below writes it only between
        // two digits. With three digits, 1 gives d.dd, 2 gives dd.d, and 0 and 3 give ddd.
        const size_t point = random() % (digits + 1);  // digits: no point
        for (size_t d = 0; d < digits; ++d) {
            if (d == point && d > 0) text += '.';
            text += static_cast<char>('0' + random() % 10);
        }
        const Field f(text);
        double value = 0.0;
        // An assertion, so the first refusal ends the test instead of comparing a value that was
        // never parsed.
        ASSERT_TRUE(parse_double(f.data(), f.size(), value)) << "[" << text << "]";
        // strtod reads up to a terminating zero, so it gets the string itself and not the Field
        // copy, which has none.
        const double expected = std::strtod(text.c_str(), nullptr);
        // Comparing bytes also tells -0.0 from 0.0, which a text such as "-0" would otherwise slip
        // past.
        EXPECT_EQ(std::memcmp(&value, &expected, sizeof value), 0)
            << "[" << text << "] " << value << " vs " << expected;
    }
}

TEST(ParseDouble, MinusZeroIsNegativeZero) {
    // Starting from 1.0 means that a parser which accepts the text but writes nothing fails the
    // next check.
    double value = 1.0;
    ASSERT_TRUE(parse_double("-0", 2, value));
    EXPECT_EQ(value, 0.0);
    EXPECT_TRUE(std::signbit(value));
}

// Only the value that belongs to kind is compared; the other one, and both for kNotInt, are 0 as
// filler.
struct IntCase {
    std::string text;
    IntKind kind;
    int64_t signed_value;
    uint64_t unsigned_value;
};

// The table walks both sides of each limit. 9223372036854775807 is signed, one more is unsigned,
// 18446744073709551615 is the last unsigned value, and one more is refused rather than wrapped to
// 0. A negative number has no unsigned fallback, so -9223372036854775809 is refused. Whitespace
// may follow the digits but not precede them, and leading zeros count towards the length: 20
// digits pass, 21 do not.
TEST(ParseIntField, KeepsExact64BitLimits) {
    const int64_t min = std::numeric_limits<int64_t>::min();
    const int64_t max = std::numeric_limits<int64_t>::max();
    const std::vector<IntCase> cases = {
        {"0", IntKind::kSigned, 0, 0},
        {"-0", IntKind::kSigned, 0, 0},
        {"+7", IntKind::kSigned, 7, 0},
        {"42", IntKind::kSigned, 42, 0},
        {"42 ", IntKind::kSigned, 42, 0},
        {"42\t\r\n", IntKind::kSigned, 42, 0},
        {"-17", IntKind::kSigned, -17, 0},
        {"007", IntKind::kSigned, 7, 0},
        {"9223372036854775807", IntKind::kSigned, max, 0},
        {"-9223372036854775808", IntKind::kSigned, min, 0},
        {"9223372036854775808", IntKind::kUnsigned, 0, 9223372036854775808ull},
        {"18446744073709551615", IntKind::kUnsigned, 0, 18446744073709551615ull},
        {"00000000000000000001", IntKind::kSigned, 1, 0},  // 20 bytes
        {"18446744073709551616", IntKind::kNotInt, 0, 0},
        {"18446744073709551620", IntKind::kNotInt, 0, 0},
        {"99999999999999999999", IntKind::kNotInt, 0, 0},
        {"-9223372036854775809", IntKind::kNotInt, 0, 0},
        {"-18446744073709551615", IntKind::kNotInt, 0, 0},
        {"000000000000000000001", IntKind::kNotInt, 0, 0},  // 21 bytes
        {"123456789012345678901234567890", IntKind::kNotInt, 0, 0},
        {" 42", IntKind::kNotInt, 0, 0},
        {"- 42", IntKind::kNotInt, 0, 0},
        {"", IntKind::kNotInt, 0, 0},
        {"-", IntKind::kNotInt, 0, 0},
        {"+", IntKind::kNotInt, 0, 0},
        {"- ", IntKind::kNotInt, 0, 0},
        {"   ", IntKind::kNotInt, 0, 0},
        {"+-1", IntKind::kNotInt, 0, 0},
        {"1.0", IntKind::kNotInt, 0, 0},
        {"1e3", IntKind::kNotInt, 0, 0},
        {"4 2", IntKind::kNotInt, 0, 0},
        {"0x10", IntKind::kNotInt, 0, 0},
    };
    for (const auto& c : cases) {
        const Field f(c.text);
        const IntField r = parse_int_field(f.data(), f.size());
        EXPECT_EQ(r.kind, c.kind) << "[" << c.text << "]";
        // The signed value is meaningful only for this kind, so other kinds leave it unchecked.
        if (c.kind == IntKind::kSigned) {
            EXPECT_EQ(r.signed_value, c.signed_value) << "[" << c.text << "]";
        }
        if (c.kind == IntKind::kUnsigned) {
            EXPECT_EQ(r.unsigned_value, c.unsigned_value) << "[" << c.text << "]";
        }
    }
}

// Digit strings of every length up to 20, some with a minus sign and some
// with one byte that is not a digit (bytes next to '0' and '9' among them), against
// std::from_chars: a signed value where it fits int64, an unsigned one where
// only uint64 holds it, refused otherwise.
TEST(ParseIntField, DigitStringsEqualFromChars) {
    std::mt19937_64 random(1215);
    // No '+' or space: a leading '+' and trailing spaces are accepted, which
    // from_chars does not do (the table above checks them).
    const char strays[] = {'/', ':', '.', 'a', '\xb0', '\x00', '-'};
    for (int n = 0; n < 200000; ++n) {
        // The sign comes on top of these, so a text can be 21 bytes long: a minus, a leading zero
        // and 19 digits that fit int64 must still be read as signed.
        const size_t digits = 1 + random() % 20;
        std::string text;
        if (random() % 3 == 0) text += '-';
        for (size_t d = 0; d < digits; ++d) text += static_cast<char>('0' + random() % 10);
        if (random() % 4 == 0) {
            // Skips the sign, so the stray byte replaces a digit and the length stays the same. A
            // stray '-' in first place can still form a valid number, "-5" from "75"; from_chars
            // decides what is expected, not the fact that a byte was replaced.
            const size_t at = (text[0] == '-' ? 1 : 0) + random() % digits;
            text[at] = strays[random() % sizeof strays];
        }
        const Field f(text);
        const IntField r = parse_int_field(f.data(), f.size());
        // The end comes from size(), so a stray zero byte counts as part of the text instead of
        // ending it.
        const char* end = text.data() + text.size();
        int64_t s = 0;
        const auto signed_result = std::from_chars(text.data(), end, s);
        // Success alone is not enough: from_chars reads "12a4" as 12 and stops at the 'a'. Only a
        // result that used the whole text counts.
        if (signed_result.ec == std::errc() && signed_result.ptr == end) {
            ASSERT_EQ(r.kind, IntKind::kSigned) << "[" << text << "]";
            EXPECT_EQ(r.signed_value, s) << "[" << text << "]";
            continue;
        }
        // Reached when the text does not fit int64 or is not a number. For an unsigned type
        // from_chars takes no minus sign, so negative numbers below the int64 range fall through
        // to the refusal.
        uint64_t u = 0;
        const auto unsigned_result = std::from_chars(text.data(), end, u);
        if (unsigned_result.ec == std::errc() && unsigned_result.ptr == end) {
            ASSERT_EQ(r.kind, IntKind::kUnsigned) << "[" << text << "]";
            EXPECT_EQ(r.unsigned_value, u) << "[" << text << "]";
            continue;
        }
        // What remains is a text with a stray byte, a lone sign, a negative below the int64
        // minimum or a number above the uint64 maximum.
        EXPECT_EQ(r.kind, IntKind::kNotInt) << "[" << text << "]";
    }
}

// Mixed case such as "TrUe" is accepted, but the word must fill the field: "true " with its
// trailing space is refused. Digits are matched as words and not as numbers, so "01" and "2" are
// neither true nor false.
TEST(ParseBoolWord, AcceptsTheWordsInAnyCase) {
    const std::vector<std::pair<std::string, BoolWord>> cases = {
        {"1", BoolWord::kTrue},      {"true", BoolWord::kTrue},   {"TrUe", BoolWord::kTrue},
        {"TRUE", BoolWord::kTrue},   {"yes", BoolWord::kTrue},    {"yES", BoolWord::kTrue},
        {"y", BoolWord::kTrue},      {"Y", BoolWord::kTrue},      {"0", BoolWord::kFalse},
        {"false", BoolWord::kFalse}, {"FaLsE", BoolWord::kFalse}, {"no", BoolWord::kFalse},
        {"NO", BoolWord::kFalse},    {"n", BoolWord::kFalse},     {"N", BoolWord::kFalse},
        {"t", BoolWord::kNotBool},   {"f", BoolWord::kNotBool},   {"maybe", BoolWord::kNotBool},
        {"", BoolWord::kNotBool},    {"2", BoolWord::kNotBool},   {"01", BoolWord::kNotBool},
        {" yes", BoolWord::kNotBool}, {"true ", BoolWord::kNotBool}, {"on", BoolWord::kNotBool},
    };
    for (const auto& [text, expected] : cases) {
        const Field f(text);
        EXPECT_EQ(parse_bool_word(f.data(), f.size()), expected) << "[" << text << "]";
    }
}

// The word is given in lower case and without a length, so the comparison has to notice by itself
// when text and word end at different places.
TEST(EqualsIgnoreCase, FoldsAsciiLettersOnly) {
    EXPECT_TRUE(equals_ignore_case("NuLl", 4, "null"));
    EXPECT_TRUE(equals_ignore_case("#N/A", 4, "#n/a"));
    // Text longer than the word, then text shorter than it: a shared beginning is no match in
    // either direction.
    EXPECT_FALSE(equals_ignore_case("null", 4, "nul"));
    EXPECT_FALSE(equals_ignore_case("nul", 3, "null"));
    // '@' and '`' sit next to the letters; only A-Z and a-z match each other.
    EXPECT_FALSE(equals_ignore_case("@", 1, "`"));
    // '[' and '{' are 32 apart, just like 'A' and 'a', so folding by flipping that bit without
    // checking for a letter would wrongly match them.
    EXPECT_FALSE(equals_ignore_case("[", 1, "{"));
    // Bytes above 127 must match exactly: no locale folds them.
    EXPECT_FALSE(equals_ignore_case("\xc9", 1, "\xe9"));
    // The same high byte matches itself, which shows that the refusal above comes from the
    // difference and not from bytes above 127 being rejected.
    EXPECT_TRUE(equals_ignore_case("\xc9", 1, "\xc9"));
    EXPECT_TRUE(equals_ignore_case("", 0, ""));
}

}  // namespace
}  // namespace quarn

#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "text_input/scanner.hpp"

namespace quarn {
namespace {

constexpr uint8_t kComma = ',';
constexpr uint8_t kQuote = '"';
constexpr uint8_t kBackslash = '\\';

std::vector<std::string> split(const std::string& record, uint8_t escape = 0,
                               uint8_t delimiter = kComma) {
    FieldList fields;
    std::string scratch;
    split_record(record.data(), record.size(), delimiter, kQuote, escape, fields, scratch);
    return std::vector<std::string>(fields.begin(), fields.end());
}

// The definition of the finder, byte by byte.
size_t reference_find(const std::string& s, size_t start, uint8_t a, uint8_t b) {
    for (size_t p = start; p < s.size(); ++p) {
        const auto c = static_cast<uint8_t>(s[p]);
        if (c == a || c == b || c == '\n' || c == '\r') {
            return p;
        }
    }
    return s.size();
}

TEST(FindSpecial, AgreesWithByteLoopOnEveryStartAndLength) {
    // Random text that is mostly ordinary, with specials, high bytes and zeros,
    // so every lane of a block and every tail length gets a hit and a miss.
    std::mt19937 rng(12345);
    const char alphabet[] = {'a', 'b', ',', ';', '\n', '\r', '"', '\0', '\xff', '\x80', 'z', 'q'};
    for (int round = 0; round < 40; ++round) {
        const size_t n = static_cast<size_t>(rng() % 80);
        std::string text(n, 'x');
        for (auto& c : text) {
            if (rng() % 6 == 0) {
                c = alphabet[rng() % sizeof alphabet];
            }
        }
        for (size_t start = 0; start <= n + 2; ++start) {
            for (const auto& [a, b] : {std::pair<uint8_t, uint8_t>{',', '"'}, {';', ';'},
                                       {0, 0xff}, {'\n', '\r'}}) {
                ASSERT_EQ(find_special(text.data(), n, start, a, b),
                          reference_find(text, start, a, b))
                    << "n=" << n << " start=" << start;
            }
        }
    }
}

TEST(FindSpecial, StartAtOrBeyondEndGivesEnd) {
    const std::string text(40, 'x');
    EXPECT_EQ(find_special(text.data(), 40, 40, ',', '"'), 40u);
    EXPECT_EQ(find_special(text.data(), 40, 41, ',', '"'), 40u);
    EXPECT_EQ(find_special(text.data(), 40, SIZE_MAX, ',', '"'), 40u);
    EXPECT_EQ(find_special(nullptr, 0, 0, ',', '"'), 0u);
}

TEST(FindSpecial, FindsLineBreaksWhateverThePair) {
    const std::string text = std::string(20, 'x') + "\r" + std::string(20, 'y') + "\n";
    EXPECT_EQ(find_special(text.data(), text.size(), 0, ',', ';'), 20u);
    EXPECT_EQ(find_special(text.data(), text.size(), 21, ',', ';'), 41u);
    // Only the first n bytes count, even when a special follows them.
    EXPECT_EQ(find_special(text.data(), 20, 0, ',', ';'), 20u);
}

TEST(SpecialFinder, IsOnePointerForEveryThread) {
    const SpecialFinder mine = special_finder();
    ASSERT_NE(mine, nullptr);
    std::vector<SpecialFinder> seen(4, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&seen, i] { seen[i] = special_finder(); });
    }
    for (auto& t : threads) {
        t.join();
    }
    for (SpecialFinder other : seen) {
        EXPECT_EQ(other, mine);
    }
    const std::string text = "abc,def";
    EXPECT_EQ(mine(text.data(), text.size(), 0, ',', ','), 3u);
}

struct SplitCase {
    std::string record;
    uint8_t escape;
    std::vector<std::string> fields;
};

// The unescaping rule one byte at a time: an escape and the byte after it
// give that byte, a doubled quote one quote, any other byte is copied.
std::string unescaped_bytewise(const std::string& field, char quote, char escape) {
    std::string out;
    size_t i = 0;
    for (; i + 1 < field.size(); ++i) {
        if ((escape != 0 && field[i] == escape) || (field[i] == quote && field[i + 1] == quote)) ++i;
        out.push_back(field[i]);
    }
    if (i < field.size()) out.push_back(field[i]);
    return out;
}

TEST(AppendUnescaped, AgreesWithTheByteRuleOnRandomFields) {
    // Fields of quotes, escapes, line ends and plain bytes, short and longer
    // than the 16-byte search steps, with and without an escape byte.
    std::mt19937_64 rng(5);
    const char alphabet[] = {'a', 'b', '"', '"', '\\', '\n', '\r', 'z'};
    for (const char escape : {char{0}, '\\'}) {
        for (int trial = 0; trial < 3000; ++trial) {
            std::string field(rng() % 70, 'x');
            const size_t density = 1 + rng() % 30;  // one special byte in about this many
            for (char& c : field) c = rng() % density == 0 ? alphabet[rng() % sizeof alphabet] : 'x';
            std::string out = "kept";
            append_unescaped(field.data(), field.size(), '"', static_cast<uint8_t>(escape), out);
            ASSERT_EQ(out, "kept" + unescaped_bytewise(field, '"', escape)) << field << " escape " << int(escape);
        }
    }
}

TEST(SplitRecord, CutsFieldsAndRemovesQuoting) {
    const std::vector<SplitCase> cases = {
        {"a,b,c", 0, {"a", "b", "c"}},
        {"a,,c", 0, {"a", "", "c"}},
        {"", 0, {""}},
        {"a,b,", 0, {"a", "b", ""}},
        {",", 0, {"", ""}},
        {",,,", 0, {"", "", "", ""}},
        {"\"a,b\",c", 0, {"a,b", "c"}},
        {"\"line\nbreak\",x", 0, {"line\nbreak", "x"}},
        {"\"cr\r\nlf\"", 0, {"cr\r\nlf"}},
        {"a\rb,c", 0, {"a\rb", "c"}},                  // a lone CR stays in its field
        {"\"say \"\"hi\"\"\",2", 0, {"say \"hi\"", "2"}},
        {"\"\",x", 0, {"", "x"}},
        {"\"\"\"\"", 0, {"\""}},
        {"ab\"cd\",e", 0, {"ab\"cd\"", "e"}},         // a quote inside a field is a byte
        {"1,12\" pipe,3", 0, {"1", "12\" pipe", "3"}},  // inch marks
        {"37\xc2\xb0" "36'37.8\"N 121\xc2\xb0" "2'17.9\"W", 0,   // coordinates kept whole
         {"37\xc2\xb0" "36'37.8\"N 121\xc2\xb0" "2'17.9\"W"}},
        {"\"a\"b\"c\",d", 0, {"a\"b\"c\"", "d"}},       // quotes after the closing one are bytes
        {"\"a\"\"b\"c\"\",d", 0, {"a\"b\"c\"\"", "d"}},  // only the quoted part is unescaped
        {"\"a\",\"b\"", '"', {"a", "b"}},               // an escape equal to the quote is none
        {"\"ab\"cd,e", 0, {"ab\"cd", "e"}},            // text after the closing quote stays
        {"\"unterminated,x", 0, {"unterminated,x"}},
        {"\"", 0, {""}},
        {"\"\"\"", 0, {"\""}},                         // only quotes
        {"\"a\\\"b\",c", kBackslash, {"a\"b", "c"}},   // escaped quote does not close
        {"\"a\\\\\",c", kBackslash, {"a\\", "c"}},
        {"\"a\\", kBackslash, {"a\\"}},                // escape as the last byte
        {"x\\,y", kBackslash, {"x\\", "y"}},          // no escaping outside quotes
        {"\"a\"\"", 0, {"a\""}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(split(c.record, c.escape), c.fields)
            << "record [" << c.record << "] escape " << int(c.escape);
    }
}

TEST(SplitRecord, OtherDelimiterAndQuoteBytes) {
    FieldList fields;
    std::string scratch;
    const std::string record = "'a;b';c;'d''e'";
    split_record(record.data(), record.size(), ';', '\'', 0, fields, scratch);
    EXPECT_EQ(std::vector<std::string>(fields.begin(), fields.end()),
              (std::vector<std::string>{"a;b", "c", "d'e"}));
}

TEST(SplitRecord, ViewsPointIntoTheRecordUnlessUnescaped) {
    const std::string record = "plain,\"quoted\",\"dou\"\"bled\",last";
    FieldList fields;
    std::string scratch;
    split_record(record.data(), record.size(), kComma, kQuote, 0, fields, scratch);
    ASSERT_EQ(fields.size(), 4u);
    const char* begin = record.data();
    const char* end = record.data() + record.size();
    auto in_record = [&](std::string_view v) { return v.data() >= begin && v.data() + v.size() <= end; };
    EXPECT_TRUE(in_record(fields[0]));
    EXPECT_TRUE(in_record(fields[1]));
    EXPECT_FALSE(in_record(fields[2]));
    EXPECT_EQ(fields[2], "dou\"bled");
    EXPECT_GE(fields[2].data(), scratch.data());
    EXPECT_LE(fields[2].data() + fields[2].size(), scratch.data() + scratch.size());
    EXPECT_TRUE(in_record(fields[3]));
}

TEST(SplitRecord, UnescapedViewsStayValidWhenManyFieldsNeedIt) {
    // Every field needs unescaping, so the scratch buffer fills up to the
    // record's length; the earlier views must survive the later appends.
    std::string record;
    std::vector<std::string> expected;
    for (int i = 0; i < 3000; ++i) {
        record += "\"v" + std::to_string(i) + "\"\"x\",";
        expected.push_back("v" + std::to_string(i) + "\"x");
    }
    record += "\"\"\"\"";
    expected.push_back("\"");
    EXPECT_EQ(split(record), expected);
}

TEST(SplitRecord, ReusesItsBuffersOnceGrown) {
    FieldList fields;
    std::string scratch;
    const std::string big = "\"a\"\"b\",c,d,e,f,g,\"h\"\"\"";
    split_record(big.data(), big.size(), kComma, kQuote, 0, fields, scratch);
    const auto* field_storage = fields.data();
    const size_t field_capacity = fields.capacity();
    const char* scratch_storage = scratch.data();
    const std::vector<std::string> records = {"x,y", "\"p\"\"q\",r", "", big};
    for (int round = 0; round < 100; ++round) {
        for (const auto& r : records) {
            split_record(r.data(), r.size(), kComma, kQuote, 0, fields, scratch);
            ASSERT_EQ(fields.data(), field_storage);
            ASSERT_EQ(fields.capacity(), field_capacity);
            ASSERT_EQ(scratch.data(), scratch_storage);
        }
    }
}

TEST(SplitRecordTls, UsesABufferPerThread) {
    // Two threads split records that need unescaping at the same time; each
    // keeps its own views intact.
    auto worker = [](char marker, bool* ok) {
        FieldList fields;
        const std::string record = std::string("\"") + marker + "\"\"" + marker + "\",tail";
        const std::string expected = std::string(1, marker) + "\"" + marker;
        *ok = true;
        for (int i = 0; i < 2000; ++i) {
            split_record_tls(record.data(), record.size(), kComma, kQuote, 0, fields);
            *ok = *ok && fields.size() == 2 && fields[0] == expected && fields[1] == "tail";
        }
    };
    bool ok_a = false;
    bool ok_b = false;
    std::thread a(worker, 'a', &ok_a);
    std::thread b(worker, 'b', &ok_b);
    a.join();
    b.join();
    EXPECT_TRUE(ok_a);
    EXPECT_TRUE(ok_b);
}

TEST(SplitRecord, MalformedRecordsNeverReadPastTheEnd) {
    // Each record is copied into a buffer of exactly its size, so a sanitizer
    // build catches any read past the end; the results must still be sane.
    const std::vector<std::string> records = {"\"", "\"\"\"", "\\", "\"\\", ",,,,", "\r",
                                              "\"a\r", "a\"", "\"a\"\"", "\n\"\n"};
    for (uint8_t escape : {uint8_t{0}, kBackslash, kQuote}) {
        for (const auto& r : records) {
            std::vector<char> exact(r.begin(), r.end());
            FieldList fields;
            std::string scratch;
            split_record(exact.data(), exact.size(), kComma, kQuote, escape, fields, scratch);
            ASSERT_FALSE(fields.empty());
            size_t total = 0;
            for (auto f : fields) {
                total += f.size();
            }
            EXPECT_LE(total, r.size());
        }
    }
}

}  // namespace
}  // namespace quarn

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "record_model.hpp"
#include "text_input/record_walker.hpp"
#include "text_input/scanner.hpp"

namespace quarn {
namespace {

// The records the walker finds in text, fields split by split_record.
std::vector<model::Record> walk(const std::string& text, const RecordFormat& format) {
    std::vector<model::Record> out;
    FieldList fields;
    std::string scratch;
    uint64_t pos = first_record_offset(text.data(), text.size());
    while (pos < text.size()) {
        const RecordEnd r = next_record(text.data(), text.size(), pos, text.size(), format);
        model::Record rec;
        rec.begin = pos;
        rec.content_end = r.content_end;
        rec.next = r.next;
        rec.terminated = r.found;
        split_record(text.data() + pos, r.content_end - pos, format.delimiter, format.quote,
                     format.escape, fields, scratch);
        rec.fields.assign(fields.begin(), fields.end());
        out.push_back(rec);
        pos = r.next;
    }
    return out;
}

void expect_same_records(const std::string& text, const RecordFormat& format) {
    const std::vector<model::Record> got = walk(text, format);
    const std::vector<model::Record> want =
        model::records(text, first_record_offset(text.data(), text.size()), format.delimiter,
                       format.quote, format.escape, format.cr_ends_records);
    ASSERT_EQ(got.size(), want.size()) << testing::PrintToString(text);
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].begin, want[i].begin) << testing::PrintToString(text) << " record " << i;
        EXPECT_EQ(got[i].content_end, want[i].content_end)
            << testing::PrintToString(text) << " record " << i;
        EXPECT_EQ(got[i].next, want[i].next) << testing::PrintToString(text) << " record " << i;
        EXPECT_EQ(got[i].terminated, want[i].terminated) << testing::PrintToString(text);
        EXPECT_EQ(got[i].fields, want[i].fields) << testing::PrintToString(text) << " record " << i;
    }
}

TEST(RecordWalker, AgreesWithTheByteModelOnRandomText) {
    std::mt19937 rng(2024);
    const char alphabet[] = {',', '"', '\\', '\r', '\n', 'a', 'b'};
    for (const uint8_t escape : {uint8_t{0}, uint8_t{'\\'}, uint8_t{'"'}}) {
        for (const bool cr : {false, true}) {
            const RecordFormat format = make_record_format(',', '"', escape, cr);
            for (int round = 0; round < 3000; ++round) {
                std::string text(rng() % 40, 'a');
                for (char& c : text) c = alphabet[rng() % sizeof alphabet];
                expect_same_records(text, format);
            }
        }
    }
}

TEST(RecordWalker, QuotesOpenFieldsOnlyAsTheirFirstByte) {
    const RecordFormat lf = make_record_format(',', '"', 0, false);
    struct Case {
        std::string text;
        std::vector<std::vector<std::string>> records;
    };
    const std::vector<Case> cases = {
        {"1,12\" pipe,3\n4,5,6\n", {{"1", "12\" pipe", "3"}, {"4", "5", "6"}}},
        {"a\"b\nc\n", {{"a\"b"}, {"c"}}},
        {"\"x\ny\",2\n3,4\n", {{"x\ny", "2"}, {"3", "4"}}},
        {"\"a\"b\"c\nd\n", {{"a\"b\"c"}, {"d"}}},     // quotes after the closing one are bytes
        {"5,6\r7,8\n", {{"5", "6\r7", "8"}}},          // a lone CR is a byte in LF data
        {"1,2\r\n3,4\r\n", {{"1", "2"}, {"3", "4"}}},
        {"\"a\r\nb\",c\r\n", {{"a\r\nb", "c"}}},
    };
    for (const Case& c : cases) {
        std::vector<std::vector<std::string>> got;
        for (const model::Record& r : walk(c.text, lf)) got.push_back(r.fields);
        EXPECT_EQ(got, c.records) << testing::PrintToString(c.text);
    }
}

TEST(RecordWalker, LineEndsOfAFileComeFromItsFirstRecord) {
    struct Case {
        std::string text;
        bool cr;
    };
    const std::vector<Case> cases = {
        {"a,b\n1,2\n", false},
        {"a,b\r\n1,2\r\n", false},
        {"a,b\r1,2\r", true},
        {"a,b\r1,2\n3,4\n", true},
        {"\xEF\xBB\xBF" "a,b\r1,2\r", true},
        {"\"a\rb\",c\n1,2\n", false},  // a CR inside quotes ends nothing
        {"\"a\rb\",c\r1,2\r", true},
        {"a,b", false},
        {"a,b\r", true},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(detect_record_format(c.text.data(), c.text.size(), ',', '"', 0).cr_ends_records,
                  c.cr)
            << testing::PrintToString(c.text);
    }
}

TEST(RecordWalker, RecordLimitCountsTheBytesWithoutTheLineEnd) {
    const RecordFormat lf = make_record_format(',', '"', 0, false);
    for (const uint64_t extra : {uint64_t{0}, uint64_t{1}}) {
        std::string text(kRecordByteLimit + extra, 'x');
        text += "\r\nnext\n";
        bool too_long = false;
        const RecordEnd r = next_record_within_limit(text.data(), text.size(), 0, lf, too_long);
        EXPECT_EQ(too_long, extra == 1);
        if (extra == 0) {
            EXPECT_EQ(r.content_end, kRecordByteLimit);
        }
    }
    // An open quote that never closes is walked no further than the limit.
    std::string open = "\"" + std::string(kRecordByteLimit + 16, 'x');
    bool too_long = false;
    static_cast<void>(next_record_within_limit(open.data(), open.size(), 0, lf, too_long));
    EXPECT_TRUE(too_long);
}

TEST(RecordWalker, WalkFromInsideQuotesStopsAtTheClosingQuotesLineEnd) {
    const RecordFormat lf = make_record_format(',', '"', 0, false);
    const std::string text = "tail of a field\",x\nnext\n";
    const RecordEnd r = next_record(text.data(), text.size(), 0, text.size(), lf, WalkState::kQuoted);
    EXPECT_TRUE(r.found);
    EXPECT_EQ(r.next, text.find('\n') + 1);
    // Bounded walks stop at the limit and report that nothing ended there.
    const RecordEnd bounded = next_record(text.data(), text.size(), 0, 5, lf);
    EXPECT_FALSE(bounded.found);
    EXPECT_EQ(bounded.next, 5u);
}

}  // namespace
}  // namespace quarn

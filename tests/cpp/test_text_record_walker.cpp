/*
 * Tests the quote-aware splitting of delimited text into records by comparing it with a plain
 * byte-by-byte model or with expected values written out by hand. One group walks records one at a
 * time with next_record and cuts their fields with split_record; the other goes through a
 * RecordReader, which reads single records, batches, or just the quote state after a range.
 * Helpers such as walk, read_all and read_batched turn each route into owned strings, so that
 * results can be compared directly. Random tests use fixed seeds, so a failure repeats, and the
 * block-based ones run with both the SSE2 and, where the CPU has it, the AVX2 functions.
 */
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "record_model.hpp"
#include "text_input/record_walker.hpp"
#include "text_input/scanner.hpp"
#include "text_input/structural_masks.hpp"

namespace quarn {
namespace {

// The records the walker finds in text, fields split by split_record.
std::vector<model::Record> walk(const std::string& text, const RecordFormat& format) {
    std::vector<model::Record> out;
    FieldList fields;
    std::string scratch;
    // Both this walk and the model start from the same first_record_offset, so their offsets count
    // from the start of the text, including anything skipped there.
    uint64_t pos = first_record_offset(text.data(), text.size());
    while (pos < text.size()) {
        // The limit is the end of the text, so a last record without a line end comes back with
        // found false and next at text.size(), which ends the loop.
        const RecordEnd r = next_record(text.data(), text.size(), pos, text.size(), format);
        model::Record rec;
        rec.begin = pos;
        rec.content_end = r.content_end;
        rec.next = r.next;
        rec.terminated = r.found;
        split_record(text.data() + pos, r.content_end - pos, format.delimiter, format.quote,
                     format.escape, fields, scratch);
        // The views in fields point into the text or into scratch, and both buffers are reused by
        // the next split, so the bytes are copied into the record's own strings here.
        rec.fields.assign(fields.begin(), fields.end());
        out.push_back(rec);
        pos = r.next;
    }
    return out;
}

// Compares offsets as well as fields, since a wrong content_end or next could still give the right
// strings. The failing text is printed in escaped form, so line ends and quotes in it can be read.
void expect_same_records(const std::string& text, const RecordFormat& format) {
    const std::vector<model::Record> got = walk(text, format);
    const std::vector<model::Record> want =
        model::records(text, first_record_offset(text.data(), text.size()), format.delimiter,
                       format.quote, format.escape, format.cr_ends_records);
    // A size mismatch returns from this helper, which keeps the indexing below within both
    // vectors. The calling test still goes on to its next case.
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
    for (const model::RandomCase& c : model::random_cases(2024, 3000, 40)) {
        expect_same_records(c.text, make_record_format(',', '"', c.dialect.escape,
                                                       c.dialect.cr_ends_records));
    }
}

TEST(RecordWalker, QuotesOpenFieldsOnlyAsTheirFirstByte) {
    // Escape 0 means no escape byte, and the final false means that a lone CR does not end a
    // record.
    const RecordFormat lf = make_record_format(',', '"', 0, false);
    struct Case {
        std::string text;
        std::vector<std::vector<std::string>> records;
    };
    // In the first case the quote in 12" is the third byte of its field, so it opens nothing and
    // the next comma still cuts. In the third, the quote is the field's first byte, so the line
    // end after x is content and the record runs on to the one after 2. The CR of a CRLF pair
    // belongs to the line end, not to the last field.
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
    // Only the first line end outside quotes decides: the fourth text has LF line ends later on
    // but still gives true, because a CR ended its first record. Text with no line end gives
    // false. The byte order mark is a separate literal because a hex escape would otherwise
    // swallow the following a as another digit.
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
    // With extra 0 the content is exactly kRecordByteLimit bytes and must pass, though CR and LF
    // bring the line to two bytes more. With extra 1 the content alone is over the limit.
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
    // Starting in kQuoted treats offset 0 as already inside a quoted field. The quote at offset 15
    // closes it, the LF at 18 ends the record, and next is 19.
    const RecordEnd r = next_record(text.data(), text.size(), 0, text.size(), lf, WalkState::kQuoted);
    EXPECT_TRUE(r.found);
    EXPECT_EQ(r.next, text.find('\n') + 1);
    // Bounded walks stop at the limit and report that nothing ended there.
    const RecordEnd bounded = next_record(text.data(), text.size(), 0, 5, lf);
    EXPECT_FALSE(bounded.found);
    EXPECT_EQ(bounded.next, 5u);
}

// The records read_record finds from `first` on, with the given mask kernel.
std::vector<model::Record> read_all(const std::string& data, uint64_t first,
                                    const RecordFormat& format, MaskKernel kernel) {
    // One reader serves the whole walk, so records that share a 64-byte block are read through the
    // same reader.
    RecordReader reader = make_record_reader(data.data(), data.size(), format, kernel);
    std::vector<model::Record> out;
    FieldList fields;
    std::string scratch;
    for (uint64_t pos = first; pos < data.size();) {
        bool too_long = false;
        const RecordEnd r = read_record(reader, pos, fields, scratch, too_long);
        // EXPECT is needed here because the ASSERT macros return without a value, which does not
        // compile in a function that returns a vector.
        EXPECT_FALSE(too_long);
        model::Record rec;
        rec.begin = pos;
        rec.content_end = r.content_end;
        rec.next = r.next;
        rec.terminated = r.found;
        rec.fields.assign(fields.begin(), fields.end());
        out.push_back(rec);
        pos = r.next;
    }
    return out;
}

// The fields of the records of data[first, stop) read in batches: blank
// records are left out and the batch is not too long.
std::vector<std::vector<std::string>> read_batched(const std::string& data, uint64_t first,
                                                   uint64_t stop, const RecordFormat& format,
                                                   MaskKernel kernel) {
    RecordReader reader = make_record_reader(data.data(), data.size(), format, kernel);
    RecordBatch batch;
    std::vector<std::vector<std::string>> out;
    for (uint64_t pos = first; pos < stop;) {
        read_records(reader, pos, stop, batch);
        EXPECT_FALSE(batch.too_long);
        // The loop relies on each batch moving forward, even one that holds only blank records and
        // so adds nothing to out.
        EXPECT_GT(batch.next, pos);
        for (const BatchRecord& r : batch.records) {
            // A batch keeps the fields of all its records in one array, and first and count select
            // one record's share. The strings are built now because the next read_records call
            // refills the same batch.
            out.emplace_back(batch.fields.begin() + r.first, batch.fields.begin() + r.first + r.count);
        }
        // This can lie beyond stop, since a record that starts before stop is read whole.
        pos = batch.next;
    }
    return out;
}

// The fields of the model's records that are not blank.
std::vector<std::vector<std::string>> nonblank_fields(const std::vector<model::Record>& records) {
    std::vector<std::vector<std::string>> out;
    for (const model::Record& r : records) {
        // Blank means no content bytes at all. A record holding just a pair of quotes has two
        // content bytes, so it stays, with one empty field.
        if (r.content_end != r.begin) out.push_back(r.fields);
    }
    return out;
}

std::vector<MaskKernel> kernels() {
    std::vector<MaskKernel> k{block_masks_sse2};
    // The AVX2 kernel may only be called on a CPU that has those instructions, so it joins the
    // list after a runtime check. SSE2 is taken as present.
    if (cpu_has_avx2()) k.push_back(block_masks_avx2);
    return k;
}

std::vector<QuoteFinder> finders() {
    std::vector<QuoteFinder> k{first_quote_block_sse2};
    if (cpu_has_avx2()) k.push_back(first_quote_block_avx2);
    return k;
}

TEST(StructuralScan, MasksOfEveryKernelAreTheByteLoops) {
    std::mt19937 rng(5);
    // The zero byte matters because the escape is 0 when has_escape is false: a kernel that
    // ignored the flag would mark zeros. The byte 0xff covers values with the high bit set.
    const char alphabet[] = {',', ';', '"', '\\', '\r', '\n', 'a', '\0', '\xff'};
    for (int round = 0; round < 2000; ++round) {
        char block[64];
        for (char& c : block) c = alphabet[rng() % sizeof alphabet];
        // The settings depend on the round modulo 2, 3, 5 and 7, so every combination of them
        // occurs within 210 rounds.
        const StructuralBytes bytes{static_cast<uint8_t>(round % 2 ? ';' : ','), '"',
                                    static_cast<uint8_t>(round % 3 ? '\\' : 0), round % 3 != 0,
                                    round % 5 == 0, round % 7 != 0};
        BlockMasks want{0, 0};
        for (int i = 0; i < 64; ++i) {
            const auto c = static_cast<uint8_t>(block[i]);
            const bool line = bytes.line_ends && (c == '\n' || (bytes.cr_ends_records && c == '\r'));
            // Bit i stands for byte i. With a comma as delimiter, a block starting with a, comma,
            // quote has bits 1 and 2 set in outside (value 6) but only bit 2 in inside (value 4),
            // since delimiters mean nothing within quotes.
            if (c == bytes.quote || c == bytes.delimiter || line) want.outside |= uint64_t{1} << i;
            if (c == bytes.quote || (bytes.has_escape && c == bytes.escape)) want.inside |= uint64_t{1} << i;
        }
        for (const MaskKernel kernel : kernels()) {
            const BlockMasks got = kernel(block, bytes);
            EXPECT_EQ(got.outside, want.outside);
            EXPECT_EQ(got.inside, want.inside);
        }
    }
}

TEST(StructuralScan, QuoteFindersStopAtTheFirstBlockWithAQuoteOrEscape) {
    // Blocks of letters, delimiters and line ends, with a quote or an escape
    // in a few of them; the finder must name the first of those.
    std::mt19937 rng(8);
    for (int round = 0; round < 500; ++round) {
        const size_t blocks = 1 + rng() % 8;
        std::string data(64 * blocks, 'a');
        for (char& c : data) c = "ab,;\r\n"[rng() % 6];
        const StructuralBytes bytes{',', '"', static_cast<uint8_t>(round % 2 ? '\\' : 0),
                                    round % 2 != 0, false, true};
        const int marks = static_cast<int>(rng() % 3);
        for (int m = 0; m < marks; ++m) {
            // The first mark is always a quote; a second is an escape if the round has one. Both
            // may hit the same byte, and then the later one replaces the earlier.
            data[rng() % data.size()] = m % 2 && bytes.has_escape ? '\\' : '"';
        }
        const auto first_marked_block = [&](uint64_t from) {
            for (uint64_t i = from; i < data.size(); ++i) {
                // Rounds down to the start of the block, so a mark at offset 130 gives 128.
                // Without a mark the answer is the data size.
                if (data[i] == '"' || (bytes.has_escape && data[i] == '\\')) return i & ~uint64_t{63};
            }
            return uint64_t{data.size()};
        };
        // The start is a multiple of 64 below the data size, so the search begins at a block start
        // and has at least one block to look at.
        const uint64_t from = 64 * (rng() % blocks);
        for (const QuoteFinder finder : finders()) {
            EXPECT_EQ(finder(data.data(), 0, data.size(), bytes), first_marked_block(0));
            EXPECT_EQ(finder(data.data(), from, data.size(), bytes), first_marked_block(from));
        }
    }
}

TEST(StructuralScan, FieldViewsMatchTheByteModelAtEveryBlockOffset) {
    // Random records from a small alphabet, placed after a first line of
    // every length from 0 to 64, so that records and their structural bytes
    // begin at every offset of a 64-byte block and cross block ends.
    for (const model::RandomCase& c : model::random_cases(31337, 40, 150)) {
        const model::Dialect d = c.dialect;
        const RecordFormat format = make_record_format(',', '"', d.escape, d.cr_ends_records);
        // Records start at offset + 1, which runs from 1 to 65. Offset 63 puts the first one
        // exactly on a block start.
        for (size_t offset = 0; offset <= 64; ++offset) {
            const std::string data = std::string(offset, 'x') + "\n" + c.text;
            const std::vector<model::Record> want =
                model::records(data, offset + 1, ',', '"', d.escape, d.cr_ends_records);
            for (const MaskKernel kernel : kernels()) {
                const std::vector<model::Record> got = read_all(data, offset + 1, format, kernel);
                ASSERT_EQ(got.size(), want.size()) << testing::PrintToString(data);
                for (size_t i = 0; i < got.size(); ++i) {
                    EXPECT_EQ(got[i].content_end, want[i].content_end);
                    EXPECT_EQ(got[i].next, want[i].next);
                    EXPECT_EQ(got[i].fields, want[i].fields)
                        << testing::PrintToString(data) << " record " << i;
                }
                // Batches drop blank records while read_record returns them, so the model's list
                // is filtered before this comparison.
                EXPECT_EQ(read_batched(data, offset + 1, data.size(), format, kernel),
                          nonblank_fields(want))
                    << testing::PrintToString(data);
            }
        }
    }
}

TEST(StructuralScan, BatchesOfManyRecordsMatchTheByteModel) {
    // Text long enough for many batches, so that batches end among quoted
    // fields that need unescaping, and reads that stop part way.
    for (const model::Dialect d : model::dialects()) {
        const RecordFormat format = make_record_format(',', '"', d.escape, d.cr_ends_records);
        // Records of every kind the rules know, in random order.
        static const char* const pieces[] = {
            "a,b", "\"x\"\"y\",z", "\"p\\\"q\",r", "", "12\" pipe,3", "\"multi\nline\",w",
            "c,d\r", "\"q\"tail,u", "e\rf,g", ",,"};
        std::mt19937 rng(99);
        std::string data = "head\n";
        for (int i = 0; i < 5000; ++i) {
            // Some pieces read differently by dialect. The one with a backslash gives p"q when
            // backslash escapes, but without an escape its second quote closes the field and the
            // rest stays as bytes. The CR between e and f splits a record only where CR ends
            // records.
            data += pieces[rng() % (sizeof pieces / sizeof pieces[0])];
            data += "\n";
        }
        const std::vector<model::Record> all =
            model::records(data, 0, ',', '"', d.escape, d.cr_ends_records);
        // Ties the amount of data to the batch capacity: raising kBatchFields far enough fails
        // here instead of quietly leaving the test with few batches.
        ASSERT_GT(all.size(), kBatchFields / 4);
        for (const MaskKernel kernel : kernels()) {
            EXPECT_EQ(read_batched(data, 0, data.size(), format, kernel), nonblank_fields(all));
            // A read that stops part way takes the records that start before
            // its stop, the last of them whole.
            const size_t half = all.size() / 2;
            // One byte past the start of record half, so that record still starts before stop and
            // must be read whole, while the next starts at stop or later. That is why head holds
            // half + 1 records.
            const uint64_t stop = all[half].begin + 1;
            const std::vector<model::Record> head(all.begin(), all.begin() + half + 1);
            EXPECT_EQ(read_batched(data, 0, stop, format, kernel), nonblank_fields(head));
        }
    }
}

TEST(StructuralScan, QuoteStateAfterEachLineEndMatchesTheByteModel) {
    // After a line-end byte the walk is at a record start when that byte
    // ended a record, and inside quotes when it did not.
    for (const model::RandomCase& c : model::random_cases(4242, 60, 200)) {
        const model::Dialect d = c.dialect;
        const RecordFormat format = make_record_format(',', '"', d.escape, d.cr_ends_records);
        const std::string& data = c.text;
        // Indexed by the offset just after a line end, which can equal data.size(), hence the
        // extra element.
        std::vector<bool> ends_record(data.size() + 1, false);
        for (const model::Record& r : model::records(data, 0, ',', '"', d.escape, d.cr_ends_records)) {
            // A last record without a line end also has its next at the end of the data, but no
            // line-end byte stands there, so it is not marked.
            if (r.terminated) ends_record[r.next] = true;
        }
        for (const QuoteFinder finder : finders()) {
            RecordReader reader =
                make_record_reader(data.data(), data.size(), format, nullptr, finder);
            for (size_t to = 1; to <= data.size(); ++to) {
                const char end = data[to - 1];
                // Other offsets are skipped because the walk may be in the middle of an unquoted
                // field there, which is neither of the two states compared.
                if (end != '\n' && !(end == '\r' && d.cr_ends_records)) continue;
                const WalkState want =
                    ends_record[to] ? WalkState::kRecordStart : WalkState::kQuoted;
                EXPECT_EQ(state_after(reader, 0, to, WalkState::kRecordStart), want)
                    << testing::PrintToString(data) << " at " << to;
            }
        }
    }
}

TEST(StructuralScan, BothWalksOfARangeAreTheTwoSingleWalks) {
    // From every line end to every later one, with and without quotes in
    // between (the random cases hold both, and long quote-free runs are
    // added so whole blocks are passed over): states_after is the two
    // state_after walks.
    for (model::RandomCase c : model::random_cases(977, 40, 300)) {
        const model::Dialect d = c.dialect;
        // Wherever it lands, a run of 127 bytes holds a whole aligned 64-byte block, so the 150 x
        // bytes always do. The 70 y bytes do so only at some offsets and otherwise straddle a
        // block end.
        c.text.insert(c.text.size() / 2, std::string(150, 'x') + "\n" + std::string(70, 'y') + "\n");
        const RecordFormat format = make_record_format(',', '"', d.escape, d.cr_ends_records);
        const std::string& data = c.text;
        std::vector<uint64_t> starts{0};
        for (size_t i = 0; i < data.size(); ++i) {
            if (data[i] == '\n' || (data[i] == '\r' && d.cr_ends_records)) starts.push_back(i + 1);
        }
        for (const QuoteFinder finder : finders()) {
            RecordReader reader = make_record_reader(data.data(), data.size(), format, nullptr, finder);
            for (size_t a = 0; a < starts.size(); ++a) {
                // Starting at a + 1 keeps each range non-empty, and the step of 3 pairs a start
                // with a + 1, a + 4, a + 7 and so on.
                for (size_t b = a + 1; b < starts.size(); b += 3) {
                    const WalkEnds both = states_after(reader, starts[a], starts[b]);
                    EXPECT_EQ(both.from_record_start,
                              state_after(reader, starts[a], starts[b], WalkState::kRecordStart));
                    EXPECT_EQ(both.from_quoted, state_after(reader, starts[a], starts[b], WalkState::kQuoted));
                }
            }
        }
    }
}

TEST(StructuralScan, BatchStopsBeforeARecordOverTheLimit) {
    const RecordFormat lf = make_record_format(',', '"', 0, false);
    std::string text = "a,\"b\"\"c\"\n\nd,e\n";
    const uint64_t long_start = text.size();
    text += std::string(kRecordByteLimit + 1, 'x');
    text += "\nf,g\n";
    RecordReader reader = make_record_reader(text.data(), text.size(), lf);
    RecordBatch batch;
    read_records(reader, 0, text.size(), batch);
    EXPECT_TRUE(batch.too_long);
    // The batch stops at the start of the long record, offset 14, and still hands over what came
    // before it. Three records precede it, but the blank one is left out, so two are counted
    // below.
    EXPECT_EQ(batch.next, long_start);
    ASSERT_EQ(batch.records.size(), 2u);
    const std::vector<std::string> first(batch.fields.begin(), batch.fields.begin() + 2);
    EXPECT_EQ(first, (std::vector<std::string>{"a", "b\"c"}));
    // The second record's fields are reached through its first index, since they follow those of
    // the record before it in the shared array.
    EXPECT_EQ(batch.fields[batch.records[1].first], "d");
}

}  // namespace
}  // namespace quarn

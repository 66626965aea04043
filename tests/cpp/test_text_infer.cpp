#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "text_input/type_inference.hpp"

namespace quarn {
namespace {

std::vector<int32_t> infer(const std::string& text, size_t columns,
                           const ProfileOptions& options = ProfileOptions{}) {
    return infer_column_types(text.data(), text.size(), options, columns);
}

// A header "c" and one data line per value.
std::string column_of(const std::vector<std::string>& values) {
    std::string text = "c\n";
    for (const auto& v : values) {
        text += v + "\n";
    }
    return text;
}

std::vector<std::string> repeated(const std::string& value, int count) {
    return std::vector<std::string>(static_cast<size_t>(count), value);
}

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct VoteCase {
    TypeVotes votes;  // bool, int, zero-one, float, other
    ColumnType hint;
};

TEST(DecideColumnType, AppliesTheVoteTableTopDown) {
    const std::vector<VoteCase> cases = {
        {{0, 0, 0, 0, 0}, kTypeUnknown},
        {{0, 5, 0, 0, 0}, kTypeInt},
        {{0, 5, 2, 1, 0}, kTypeFloat},
        {{0, 0, 0, 3, 0}, kTypeFloat},
        {{1, 3, 3, 0, 0}, kTypeBool},   // 1, 0, 1 and yes
        {{1, 2, 1, 0, 0}, kTypeInt},    // 1, 2 and yes
        {{1, 2, 2, 1, 0}, kTypeFloat},  // a float vote keeps it numeric
        {{4, 0, 0, 0, 0}, kTypeBool},
        {{0, 99, 0, 0, 1}, kTypeInt},   // 99 >= 0.98 * 100
        {{0, 0, 0, 99, 1}, kTypeFloat},
        {{0, 97, 0, 0, 3}, kTypeStr},   // more than two other votes
        {{0, 49, 0, 0, 1}, kTypeInt},   // 49 >= 49
        {{0, 48, 0, 0, 2}, kTypeStr},   // 48 < 49
        {{0, 30, 0, 19, 1}, kTypeFloat},
        {{8, 0, 0, 0, 2}, kTypeBool},   // 8 >= 0.8 * 10
        {{7, 0, 0, 0, 2}, kTypeStr},    // 7 < 7.2
        {{80, 0, 0, 0, 20}, kTypeBool},
        {{0, 0, 0, 0, 1}, kTypeStr},
        {{1, 98, 0, 0, 1}, kTypeInt},   // 98 >= 0.98 * 100 with a bool vote too
    };
    for (const auto& c : cases) {
        const TypeVotes& v = c.votes;
        EXPECT_EQ(decide_column_type(v), c.hint)
            << "b=" << v.bool_votes << " i=" << v.int_votes << " z=" << v.zero_one_votes
            << " f=" << v.float_votes << " o=" << v.other_votes;
    }
}

struct InferCase {
    const char* what;
    std::vector<std::string> values;
    int32_t hint;
};

TEST(InferColumnTypes, VotesOfTheSampledValues) {
    const std::vector<InferCase> cases = {
        {"zero-one and yes", {"1", "0", "1", "yes"}, kTypeBool},
        {"ints and yes", {"1", "2", "yes"}, kTypeInt},
        {"99 numbers, 1 word", joined(repeated("12", 99), {"abc"}), kTypeInt},
        {"97 numbers, 3 words", joined(repeated("12", 97), repeated("abc", 3)), kTypeStr},
        {"49 floats, 1 word", joined(repeated("1.5", 49), {"abc"}), kTypeFloat},
        {"48 numbers, 2 words", joined(repeated("7", 48), repeated("abc", 2)), kTypeStr},
        {"8 bools, 2 words", joined(repeated("true", 4), joined(repeated("False", 4), {"x", "y"})),
         kTypeBool},
        {"all null", {"NA", "", "null", "?"}, kTypeUnknown},
        {"nulls do not vote", {"NA", "3", "N/A", "4"}, kTypeInt},
        {"ints then a float", {"1", "2", "2.5"}, kTypeFloat},
        {"words", {"x", "y"}, kTypeStr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(infer(column_of(c.values), 1), std::vector<int32_t>{c.hint}) << c.what;
    }
}

TEST(InferColumnTypes, EmptyInputLeavesEveryColumnUnknown) {
    EXPECT_EQ(infer_column_types(nullptr, 0, ProfileOptions{}, 3),
              (std::vector<int32_t>{0, 0, 0}));
    const std::string text = "a,b,c\n";
    EXPECT_EQ(infer_column_types(text.data(), 0, ProfileOptions{}, 3),
              (std::vector<int32_t>{0, 0, 0}));
    EXPECT_EQ(infer(text, 3), (std::vector<int32_t>{0, 0, 0}));  // header only
    EXPECT_EQ(infer("no line end at all", 1), std::vector<int32_t>{0});
    EXPECT_TRUE(infer("a\n1\n", 0).empty());
}

TEST(InferColumnTypes, ReadsOnlyTheFirst5000Records) {
    // Record 5001 onwards would make the column str, but does not vote.
    std::string text = "n\n";
    for (int i = 0; i < 5000; ++i) {
        text += "1" + std::string(i % 3 == 0 ? "\r\n" : "\n");
    }
    for (int i = 0; i < 100; ++i) {
        text += "word\n";
    }
    EXPECT_EQ(infer(text, 1), std::vector<int32_t>{kTypeInt});
}

TEST(AddTypeVotes, FilesReadInTurnVoteAsOneFile) {
    // The votes of one text equal those of its records cut into files (each
    // with the header), read in turn until the sample is full.
    std::string body;
    for (int i = 0; i < 5100; ++i) {
        body += i < 40 ? "7,x\n" : i < 4990 ? "2.5,\n" : "word,1\n";
    }
    ProfileOptions options;
    const std::string whole = "a,b\n" + body;
    std::vector<TypeVotes> one(2);
    bool abandoned = false;
    EXPECT_EQ(add_type_votes(whole.data(), whole.size(), options, one, kTypeSampleRecords, abandoned),
              kTypeSampleRecords);
    for (size_t cut : {size_t{4}, size_t{40 * 4}, body.size() / 2}) {
        cut = body.find('\n', cut) + 1;
        const std::string first = "a,b\n" + body.substr(0, cut);
        const std::string second = "a,b\n" + body.substr(cut);
        std::vector<TypeVotes> split(2);
        size_t sampled = add_type_votes(first.data(), first.size(), options, split, kTypeSampleRecords, abandoned);
        sampled += add_type_votes(second.data(), second.size(), options, split, kTypeSampleRecords - sampled,
                                  abandoned);
        EXPECT_EQ(sampled, kTypeSampleRecords) << cut;
        for (size_t c = 0; c < 2; ++c) {
            EXPECT_EQ(split[c].int_votes, one[c].int_votes) << cut;
            EXPECT_EQ(split[c].float_votes, one[c].float_votes) << cut;
            EXPECT_EQ(split[c].other_votes, one[c].other_votes) << cut;
            EXPECT_EQ(split[c].bool_votes, one[c].bool_votes) << cut;
        }
    }
    EXPECT_EQ(decide_column_type(one[0]), kTypeStr);  // 10 words of 5000 votes: too many for a number
}

TEST(InferColumnTypes, BlankLinesAreNotCountedTowardsTheSample) {
    // 4997 numbers, five blank lines (LF, CR LF), then three words. Were the
    // blank lines counted, the sample would end before the words and the
    // column would stay int; as records 4998 to 5000 the words make it str.
    std::string text = "n\n";
    for (int i = 0; i < 4997; ++i) {
        text += "5\n";
    }
    text += "\n\r\n\n\r\n\n";
    text += "a\nb\nc\n";
    EXPECT_EQ(infer(text, 1), std::vector<int32_t>{kTypeStr});
}

TEST(InferColumnTypes, WithoutHeaderTheFirstLineVotes) {
    ProfileOptions options;
    options.has_header = false;
    EXPECT_EQ(infer("x,1\ny,2\n", 2, options), (std::vector<int32_t>{kTypeStr, kTypeInt}));
    // With a header the same first line is skipped, byte-order mark and all.
    EXPECT_EQ(infer("\xef\xbb\xbfx,y\n1,2\n", 2), (std::vector<int32_t>{kTypeInt, kTypeInt}));
}

TEST(InferColumnTypes, FieldCountsNeedNotMatch) {
    // Missing columns get no vote; extra fields are ignored.
    const std::string text = "a,b,c\n1,2\n3,4,5,six,seven\n";
    EXPECT_EQ(infer(text, 3), (std::vector<int32_t>{kTypeInt, kTypeInt, kTypeInt}));
    EXPECT_EQ(infer("a,b,c\n1\n2\n", 3), (std::vector<int32_t>{kTypeInt, 0, 0}));
}

TEST(InferColumnTypes, OptionsAreHonoured) {
    ProfileOptions options;
    options.delimiter = ';';
    options.quote_char = '\'';
    options.null_value = "-";
    const std::string text = "a;b;c\n'1;5';-;x\n'2';-;y\n";
    EXPECT_EQ(infer(text, 3, options), (std::vector<int32_t>{kTypeStr, 0, kTypeStr}));
    options.null_value.clear();
    EXPECT_EQ(infer(text, 3, options), (std::vector<int32_t>{kTypeStr, kTypeStr, kTypeStr}));
}

TEST(InferColumnTypes, RecordsSpanningLinesAreOneRecord) {
    // The quoted field holds line breaks (one of them CR LF); the lines inside
    // it are not records, so the second column stays int.
    const std::string text = "t,n\n\"line one\r\nline 2\n3\",4\nplain,5\n";
    EXPECT_EQ(infer(text, 2), (std::vector<int32_t>{kTypeStr, kTypeInt}));
    // A doubled quote or an escaped quote does not end the field.
    ProfileOptions options;
    options.escape_char = '\\';
    const std::string escaped = "t,n\n\"a\\\"\n7,x\",4\n";
    EXPECT_EQ(infer(escaped, 2, options), (std::vector<int32_t>{kTypeStr, kTypeInt}));
    EXPECT_EQ(infer("t,n\n\"a\"\"\n7,x\",4\n", 2), (std::vector<int32_t>{kTypeStr, kTypeInt}));
}

TEST(InferColumnTypes, UnterminatedQuoteRunsToTheEnd) {
    const std::string text = "t,n\n1,2\n\"open,3\n4,5\n";
    EXPECT_EQ(infer(text, 2), (std::vector<int32_t>{kTypeStr, kTypeInt}));
    // Files of only quotes or only delimiters.
    EXPECT_EQ(infer("\"\n\"\n\"\n\"\"\"\n", 2), (std::vector<int32_t>{kTypeStr, 0}));
    EXPECT_EQ(infer(",,,\n,,,\n,,\n", 3), (std::vector<int32_t>{0, 0, 0}));
}

TEST(InferColumnTypes, OverlongSpanningRecordAbandonsTheSample) {
    // A quoted field opens on the second record and holds more than 64 MiB
    // of short lines: every hint stays unknown, the first record's vote too.
    const size_t limit = size_t{64} << 20;
    const std::string line(1023, 'x');
    auto spanning_file = [&](size_t quoted_bytes) {
        std::string text = "a,b\n1,2\n3,\"";
        text.reserve(quoted_bytes + 64);
        while (text.size() < quoted_bytes) {
            text += line;
            text += '\n';
        }
        text += "\"\n";
        return text;
    };
    EXPECT_EQ(infer(spanning_file(limit + 4096), 2), (std::vector<int32_t>{0, 0}));
    // Just below the limit the record is read whole and votes.
    EXPECT_EQ(infer(spanning_file(limit - 4096), 2),
              (std::vector<int32_t>{kTypeInt, kTypeStr}));
}

}  // namespace
}  // namespace quarn

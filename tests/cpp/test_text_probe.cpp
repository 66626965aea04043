/*
 * Checks how the column names of a text file are found, and the exact message when they cannot be.
 * Most tests write bytes to a temporary file, run FileProbe::probe() on it and compare
 * column_names or the exception text; a table of cases drives the main one. The readers beneath it
 * are also called directly: one works on text in memory and moves a cursor, one reads a stdio
 * stream, and headerless_column_names makes up names from the delimiters in the first line. The
 * last test limits the address space of a child process to force the probe from mapping to the
 * stream.
 */
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_text_temp_dir.hpp"
#include "text_input/file_probe.hpp"
#include "text_input/header_reader.hpp"
#include "text_input/record_walker.hpp"

namespace quarn {
namespace {

using Names = std::vector<std::string>;

// Three bytes long, so a header behind it ends three bytes later: the cursor case with a mark
// expects 3 + 4 = 7.
const std::string kBom = "\xEF\xBB\xBF";

// The message helpers repeat the library's texts to the letter. The binary and header texts also
// stand in probe_cases with "{}" for the path, so a change of wording has to be made in both
// places.
std::string open_message(const std::string& path) {
    return "Cannot open file: '" + path + "'\nCheck: file exists, readable permissions, valid path";
}
std::string binary_message(const std::string& path) {
    return "File appears to be binary (contains NULL bytes), not CSV: " + path;
}
std::string header_message(const std::string& path) {
    return "[quarn] Failed to read header from: " + path + " at line 1";
}

// UTF-16 bytes of `text`, with the byte-order mark first.
std::string utf16(const std::u16string& text, bool big_endian) {
    std::string bytes = big_endian ? "\xFE\xFF" : "\xFF\xFE";
    // Units are written one by one without checking surrogates, so a case can hold half a pair.
    // U+20AC gives the bytes 20 AC in big-endian order and AC 20 in little-endian order.
    for (char16_t unit : text) {
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        bytes += big_endian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

// A header line, then filler data up to `size` bytes, with a zero byte at
// `zero_at` (none when it is beyond the size).
std::string with_zero_at(size_t zero_at, size_t size = 1200) {
    std::string text = "a,b\n";
    while (text.size() < size) {
        text += "12,34\n";
    }
    // The default text is 4 + 200 * 6 = 1204 bytes long, so a zero at 511 or 512 replaces a byte
    // well inside it. Those two cases fix the edge of the check: offset 511 is refused, 512 is
    // accepted.
    if (zero_at < text.size()) {
        text[zero_at] = '\0';
    }
    return text;
}

// An aggregate filled by position: most rows give the first four values and leave the rest at
// their defaults. New fields belong at the end, or the rows that set a delimiter or an escape
// would shift.
struct ProbeCase {
    const char* what;
    std::string content;
    Names names;          // expected when error is empty
    std::string error;    // expected message with the path written as "{}"
    uint8_t delimiter = ',';
    uint8_t escape = 0;
    bool has_header = true;
};

// Only the first "{}" is replaced. A message without one comes back unchanged, so the empty error
// of a successful case stays empty.
std::string with_path(const std::string& message, const std::string& path) {
    const size_t at = message.find("{}");
    return at == std::string::npos ? message : message.substr(0, at) + path + message.substr(at + 2);
}

const std::vector<ProbeCase>& probe_cases() {
    // Literals with a zero byte carry an explicit length, since a C string would end there:
    // "a,b\n1,\0\n" is 8 bytes. Some UTF-16 literals are split in two because a hex escape takes
    // in all the hex digits that follow: without the split, the "b" after \x0000 would become part
    // of the escape.
    static const std::vector<ProbeCase> cases = {
        {"LF", "a,b,c\n1,2,3\n", {"a", "b", "c"}, ""},
        {"CR LF", "a,b,c\r\n1,2,3\r\n", {"a", "b", "c"}, ""},
        {"lone CR", "a,b,c\r1,2,3\r", {"a", "b", "c"}, ""},
        {"no line end", "a,b,c", {"a", "b", "c"}, ""},
        {"trailing delimiter", "a,b,\n", {"a", "b", ""}, ""},
        {"only delimiters", ",,,\n", {"", "", "", ""}, ""},
        {"quoted delimiter", "\"x, y\",z\n", {"x, y", "z"}, ""},
        {"quoted line break", "\"two\nlines\",z\r\n1,2\n", {"two\nlines", "z"}, ""},
        {"quoted CR LF", "\"two\r\nlines\",z\n", {"two\r\nlines", "z"}, ""},
        // Text after a closing quote stays in the name, as in the data rows.
        {"text after closing quote", "\"a\"x,b\n", {"a\"x", "b"}, ""},
        {"header ending at a lone CR", "a,b\r1,2\n", {"a", "b"}, ""},
        {"quote inside a name", "id,12\" pipe,c\n", {"id", "12\" pipe", "c"}, ""},
        {"doubled quote", "\"say \"\"hi\"\" now\",n\n", {"say \"hi\" now", "n"}, ""},
        {"escaped quote", "\"a\\\"b\",c\n", {"a\"b", "c"}, "", ',', '\\'},
        {"escape as last byte", "\"ab\\", {"ab\\"}, "", ',', '\\'},
        {"only quotes", "\"\"\"\"\"", {""}, ""},
        {"unterminated quote", "\"abc,def\n1,2\n", {"abc,def\n1,2\n"}, ""},
        {"spaces-only name", "   ,b\n", {"", "b"}, ""},
        {"trimming", " \ta\t ,\" b \"\n", {"a", "b"}, ""},
        {"high bytes kept", "\xA0x\xA0,\xC3\xA9\n", {"\xA0x\xA0", "\xC3\xA9"}, ""},
        {"semicolon", "a;b,c;d\n", {"a", "b,c", "d"}, "", ';'},
        {"UTF-8 mark", kBom + "a,b\n1,2\n", {"a", "b"}, ""},
        {"UTF-8 mark only", kBom, {}, "[quarn] Failed to read header from: {} at line 1"},
        {"empty first line", "\n1,2\n", {}, "[quarn] Failed to read header from: {} at line 1"},
        {"empty first CR LF line", "\r\na,b\n", {}, "[quarn] Failed to read header from: {} at line 1"},
        {"empty file", "", {}, "[quarn] Failed to read header from: {} at line 1"},
        {"zero at 511", with_zero_at(511), {}, "File appears to be binary (contains NULL bytes), not CSV: {}"},
        {"zero at 512", with_zero_at(512), {"a", "b"}, ""},
        {"zero at 0", with_zero_at(0), {}, "File appears to be binary (contains NULL bytes), not CSV: {}"},
        {"zero after mark", kBom + std::string(1, '\0') + "a\n", {}, "File appears to be binary (contains NULL bytes), not CSV: {}"},
        {"zero in short file", std::string("a,b\n1,\0\n", 8), {}, "File appears to be binary (contains NULL bytes), not CSV: {}"},
        {"zero refused without header", with_zero_at(100), {}, "File appears to be binary (contains NULL bytes), not CSV: {}", ',', 0, false},
        {"no header wanted", "1,2\n", {}, "", ',', 0, false},
        {"UTF-16 LE", utf16(u"a,b\n1,2\n", false), {"a", "b"}, ""},
        {"UTF-16 BE", utf16(u"a,b\r\n1,2\n", true), {"a", "b"}, ""},
        {"UTF-16 beyond ASCII", utf16(u"\u00e9,\u20ac,\U0001F600\n", false),
         {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"}, ""},
        {"UTF-16 BE beyond ASCII", utf16(u"\u00e9;\U0001F600\n", true),
         {"\xC3\xA9", "\xF0\x9F\x98\x80"}, "", ';'},
        {"UTF-16 odd length", utf16(u"a,b\n", false) + "x", {}, "Invalid UTF-16 byte length: {}"},
        {"UTF-16 odd length without header", utf16(u"a", true) + "x", {}, "Invalid UTF-16 byte length: {}", ',', 0, false},
        {"UTF-16 lone low surrogate", utf16(u"a,\xDC00\n", false), {}, "Invalid UTF-16 surrogate pair: {}"},
        {"UTF-16 high surrogate at end", utf16(u"a,\xD800", true), {}, "Invalid UTF-16 surrogate pair: {}"},
        {"UTF-16 high surrogate then text", utf16(u"\xD83D" u"a\n", false), {}, "Invalid UTF-16 surrogate pair: {}"},
        {"UTF-16 two high surrogates", utf16(u"\xD83D\xD83D\xDE00", false), {}, "Invalid UTF-16 surrogate pair: {}"},
        {"UTF-16 mark only", utf16(u"", false), {}, "[quarn] Failed to read UTF-16 header from: {}"},
        {"UTF-16 empty first line", utf16(u"\na,b\n", true), {}, "[quarn] Failed to read UTF-16 header from: {}"},
        {"UTF-16 without header", utf16(u"1,2\n", false), {}, "", ',', 0, false},
        {"UTF-16 zero units allowed", utf16(std::u16string(u"a\x0000" u"b,c\n", 6), false),
         {std::string("a\0b", 3), "c"}, ""},
        {"one byte FF", "\xFF", {"\xFF"}, ""},
    };
    return cases;
}

TEST(FileProbe, HeaderNamesAndFailures) {
    TextTempDir dir;
    int index = 0;
    for (const auto& c : probe_cases()) {
        // The path is passed with a "./" inside; the message must carry it as given.
        dir.write("case" + std::to_string(index) + ".csv", c.content);
        const std::string path = dir.path() + "/./case" + std::to_string(index) + ".csv";
        ++index;
        ProfileOptions options;
        options.delimiter = c.delimiter;
        options.escape_char = c.escape;
        options.has_header = c.has_header;
        FileProbe probe(path, options);
        try {
            probe.probe();
            // Reaching this line means nothing was thrown, so a case that expects an error fails
            // here even if its names happen to match.
            EXPECT_TRUE(c.error.empty()) << c.what << ": no failure";
            EXPECT_EQ(probe.column_names, c.names) << c.what;
        } catch (const std::runtime_error& e) {
            // A case that should succeed but throws also ends here: its expected text is empty, so
            // the comparison fails and prints the message.
            EXPECT_EQ(e.what(), with_path(c.error, path)) << c.what;
        }
    }
}

TEST(FileProbe, MissingFileFailsWithTheOpenMessage) {
    TextTempDir dir;
    // The doubled slash must come back in the message as given; a probe that normalised the path
    // first would fail the comparison.
    const std::string path = dir.path() + "//no such.csv";
    FileProbe probe(path, ProfileOptions{});
    try {
        probe.probe();
        FAIL() << "no failure";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), open_message(path));
    }
}

TEST(FileProbe, CursorPointsPastTheHeader) {
    TextTempDir dir;
    // The cursor is a byte offset from the start of the file, mark included. CR LF counts as two
    // bytes (3 + 2 = 5), and a line break inside quotes does not end the header: 9 is the offset
    // after the CR LF that follows b. Without a line end the cursor is the size of the text, 3.
    const std::vector<std::pair<std::string, size_t>> cases = {
        {"a,b\n1,2\n", 4}, {"a,b\r\n1,2\n", 5}, {"a,b\r1,2\n", 4}, {kBom + "a,b\n1\n", 7},
        {"\"x\ny\",b\r\n1,2\n", 9}, {"a,b", 3},
    };
    for (const auto& [content, cursor] : cases) {
        FileProbe probe(dir.write("cursor.csv", content), ProfileOptions{});
        probe.probe();
        EXPECT_EQ(probe.cursor, cursor) << content;
        EXPECT_TRUE(probe.in_memory);
        EXPECT_FALSE(probe.decoded);
    }
}

TEST(FileProbe, ReleaseDropsMappingAndDecodedText) {
    TextTempDir dir;
    FileProbe mapped(dir.write("m.csv", "a,b\n1,2\n"), ProfileOptions{});
    mapped.probe();
    EXPECT_NE(mapped.mapping.data, nullptr);
    mapped.release();
    EXPECT_EQ(mapped.mapping.data, nullptr);
    EXPECT_EQ(mapped.column_names, (Names{"a", "b"}));  // the names stay

    FileProbe decoded(dir.write("u.csv", utf16(u"p,q\n", false)), ProfileOptions{});
    decoded.probe();
    EXPECT_TRUE(decoded.decoded);
    // The decoded text is UTF-8 without the mark: 10 bytes in the file become 4 here.
    EXPECT_EQ(decoded.decoded_text, "p,q\n");
    decoded.release();
    EXPECT_FALSE(decoded.decoded);
    EXPECT_TRUE(decoded.decoded_text.empty());
    EXPECT_EQ(decoded.stream, nullptr);
    // A second release has nothing left to drop and must do no harm.
    decoded.release();
}

TEST(HeaderlessColumnNames, OneNamePerDelimiterPlusOne) {
    TextTempDir dir;
    struct Case {
        std::string content;
        uint8_t delimiter;
        Names names;
    };
    // Delimiters are counted without parsing, so "a;b";c gets three names although a CSV reader
    // sees two fields. An empty first line still gives one name (no delimiter, plus one), while an
    // empty file gives none.
    const std::vector<Case> cases = {
        {"1;2;3\n4;5;6\n", ';', {"col_0", "col_1", "col_2"}},
        {"\"a;b\";c\n", ';', {"col_0", "col_1", "col_2"}},  // quotes are not regarded
        {kBom + "1,2\r\n", ',', {"col_0", "col_1"}},
        {"x", ',', {"col_0"}},
        {"\n1,2\n", ',', {"col_0"}},
        {"", ',', {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(headerless_column_names(dir.write("h.csv", c.content), c.delimiter), c.names)
            << c.content;
    }
    // Unlike probe(), a file that cannot be opened gives an empty list here, not an exception.
    EXPECT_TRUE(headerless_column_names(dir.path() + "/missing.csv", ',').empty());
}

TEST(HeaderlessColumnNames, SeesOnlyTheFirst65535BytesOfTheLine) {
    TextTempDir dir;
    std::string line;
    while (line.size() < 80000) {
        line += "a,";
    }
    // Commas sit at the odd offsets 1 to 65533 of the first 65535 bytes.
    const Names names = headerless_column_names(dir.write("wide.csv", line + "\n"), ',');
    // Offsets 1, 3, ... 65533 hold 32767 commas, which makes 32768 names, the last numbered 32767.
    // The whole line has 40000 commas, so reading past the limit would give 40001 names.
    ASSERT_EQ(names.size(), 32768u);
    EXPECT_EQ(names.back(), "col_32767");
}

// The stream reader, tried on an unnamed temporary file.
Names stream_header(const std::string& content, std::string& line, uint8_t escape = 0) {
    std::FILE* stream = std::tmpfile();
    if (stream == nullptr) {
        throw std::runtime_error("no temporary file");
    }
    std::fwrite(content.data(), 1, content.size(), stream);
    // C requires a repositioning call between writing and reading the same stream; this one also
    // puts the reader at the first byte.
    std::rewind(stream);
    Names names = read_header_from_stream(stream, line, ',', '"', escape);
    // Closing a tmpfile() stream also deletes the file.
    std::fclose(stream);
    return names;
}

TEST(ReadHeaderFromStream, SplitsTheFirstLine) {
    struct Case {
        std::string content;
        uint8_t escape;
        Names names;
    };
    // Two rows differ from the results through a mapping in probe_cases. A name of three spaces is
    // kept here but becomes empty there, and an open quote ends with the line here but runs to the
    // end of the text there.
    const std::vector<Case> cases = {
        {"a,b,c\r\n1,2\n", 0, {"a", "b", "c"}},
        {"a,b,\n", 0, {"a", "b", ""}},
        {"\"a\"x,b\n", 0, {"a\"x", "b"}},          // as the memory reader
        {"   ,b\n", 0, {"   ", "b"}},               // spaces-only names are kept
        {"\"x, y\",z\n", 0, {"x, y", "z"}},
        {"\"say \"\"hi\"\"\",n\n", 0, {"say \"hi", "n"}},
        {"\"a\\\"b\",c\n", '\\', {"a\"b", "c"}},
        {"\"a\\", '\\', {"a\\"}},
        {"\"open,still\n", 0, {"open,still"}},      // quotes do not span lines here
        {"x", 0, {"x"}},
        {"\n", 0, {}},                             // an empty first line is no header
        {"", 0, {}},
    };
    for (const auto& c : cases) {
        std::string line;
        EXPECT_EQ(stream_header(c.content, line, c.escape), c.names) << c.content;
    }
}

TEST(ReadHeaderFromStream, JoinsPiecesOfALineLongerThanItsBuffer) {
    Names expected;
    std::string header;
    for (int i = 0; i < 20000; ++i) {
        expected.push_back("column_" + std::to_string(i));
        header += (i == 0 ? "" : ",") + expected.back();
    }
    // Guards the test itself: the header is 248889 bytes, so a buffer of 65536 bytes needs at
    // least four pieces. With shorter names the joining could go untested.
    ASSERT_GT(header.size(), 3u * 65536u);
    std::string line;
    EXPECT_EQ(stream_header(header + "\r\n1,2\n", line), expected);
    // The joined line is handed back without its CR LF.
    EXPECT_EQ(line, header);
    // line still holds the header of the call before, so a reader that appended to it without
    // clearing would return too many names.
    EXPECT_EQ(stream_header(header, line), expected);  // no line end at all
}

TEST(ReadHeaderFromMemory, LeavesCursorPastTheHeader) {
    const std::string text = "x,\"multi\r\nline\"\r\nnext";
    size_t cursor = 0;
    const Names names = read_header_from_memory(text.data(), text.size(), cursor, ',', '"', 0);
    EXPECT_EQ(names, (Names{"x", "multi\r\nline"}));
    // The cursor stands on the n of "next", offset 17 of 21. The CR LF inside the quotes is part
    // of the name; the one after the closing quote ends the header.
    EXPECT_EQ(cursor, text.size() - 4);
    // At the end of the text there is no header.
    cursor = text.size();
    EXPECT_TRUE(read_header_from_memory(text.data(), text.size(), cursor, ',', '"', 0).empty());
}

TEST(ReadHeaderFromMemory, RecordLimitAppliesToTheHeader) {
    // An unclosed quote in the header would swallow the file.
    std::string text = "id,\"t\n";
    while (text.size() <= kRecordByteLimit + 8) text += "1,a\n2,b\n";
    size_t cursor = 0;
    try {
        static_cast<void>(read_header_from_memory(text.data(), text.size(), cursor, ',', '"', 0));
        ADD_FAILURE() << "an over-long header was read";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), kRecordTooLongMessage);
    }
}

// The probe with the address space limited below the file's size, so that
// mapping fails and the probe falls back to reading through a stream. Runs
// in a child process; exits 0 when the outcome is the expected one.
[[noreturn]] void probe_without_mapping(const std::string& path, const Names& names,
                                        const std::string& error) {
    // The first number in statm is the total size of the process in pages. If it cannot be read,
    // pages stays 0 and the check below exits with 2 instead of setting a wrong limit.
    long pages = 0;
    std::ifstream statm("/proc/self/statm");
    statm >> pages;
    // What the process uses now plus 256 MiB: room for the probe's own memory, but far too little
    // to map a 16 GiB file.
    const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) +
                         (rlim_t{256} << 20);
    // The hard limit is lowered along with the soft one, and an unprivileged process cannot raise
    // it again. That is why this must run in a child and not in the test process.
    const rlimit cap{limit, limit};
    if (pages <= 0 || setrlimit(RLIMIT_AS, &cap) != 0) {
        std::fprintf(stderr, "cannot limit the address space\n");
        // _Exit ends the child without running destructors or exit handlers. The codes tell the
        // outcomes apart: 0 as expected, 1 wrong names or message, 2 no limit set, 3 the file was
        // mapped.
        std::_Exit(2);
    }
    try {
        FileProbe probe(path, ProfileOptions{});
        probe.probe();
        if (probe.in_memory) {
            std::fprintf(stderr, "the file was mapped after all\n");
            std::_Exit(3);
        }
        // The failing cases expect no names, so a probe that wrongly succeeded with an empty list
        // would match them; error.empty() rules that out.
        const bool same = error.empty() && probe.column_names == names;
        std::fprintf(stderr, "names:");
        for (const auto& n : probe.column_names) {
            std::fprintf(stderr, " [%s]", n.c_str());
        }
        std::fprintf(stderr, "\n");
        std::_Exit(same ? 0 : 1);
    } catch (const std::runtime_error& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        std::_Exit(error == e.what() ? 0 : 1);
    }
}

TEST(FileProbeStreamPath, ReadsTheHeaderWhenMappingFails) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "sanitizers reserve more address space than the limit allows";
#endif
    TextTempDir dir;
    // The flags stand in for the expected message, which contains a path that is known only once
    // the file has been written.
    struct Case {
        const char* what;
        std::string content;
        Names names;
        bool binary;
        bool no_header;
    };
    const std::vector<Case> cases = {
        {"text after closing quote", "\"a\"x,b\n", {"a\"x", "b"}, false, false},
        {"spaces-only name", "   ,b\r\n", {"   ", "b"}, false, false},
        {"UTF-8 mark", kBom + "a,b\n", {"a", "b"}, false, false},
        {"zero byte", "a,b\n1,x\n", {}, true, false},  // x becomes a zero byte
        {"empty first line", "\n1,2\n", {}, false, true},
    };
    int index = 0;
    for (const auto& c : cases) {
        // The fixture's text, filler data past 512 bytes, then a sparse tail
        // that makes the file far larger than the address space allowed.
        std::string content = c.content;
        if (c.binary) {
            // Offset 6 is the x in "a,b\n1,x\n", on the line after the header: the zero must be
            // found even though the header itself is clean.
            content[6] = '\0';
        }
        // The tail added below reads as zero bytes. It has to start beyond the bytes checked for
        // zeros, or the cases that expect names would be refused as binary.
        while (content.size() < 700) {
            content += "1,2\n";
        }
        const std::string path = dir.write("big" + std::to_string(index++) + ".csv", content);
        // Growing the file writes no data, so on a file system with sparse files the 16 GiB take
        // up almost no disk space.
        std::filesystem::resize_file(path, std::uintmax_t{16} << 30);
        const std::string error = c.binary      ? binary_message(path)
                                  : c.no_header ? header_message(path)
                                                : std::string();
        // EXPECT_EXIT runs the call in a child process and checks its exit code, so the limit is
        // gone for the next case. The empty pattern accepts whatever the child prints to stderr.
        EXPECT_EXIT(probe_without_mapping(path, c.names, error), ::testing::ExitedWithCode(0), "")
            << c.what;
    }
}

}  // namespace
}  // namespace quarn

/*
 * Checks the JSON and one-line text written for profiles that are filled in by hand, so no
 * statistics are computed here. One test compares a whole report with a stored fixture. The others
 * build a small profile and look for a fragment of the output, or take one member's line from it
 * through member_line. The expected strings fix spacing, commas, line ends and the number of
 * decimals, so a change in layout has to be made in the writer, the fixture and these strings
 * together.
 */
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "results/json_report.hpp"
#include "results/text_forms.hpp"

namespace quarn {
namespace {

// Sets only the name and type; everything else keeps its default, so each test fills in just the
// members its rule depends on.
ColumnProfile make_column(const std::string& name, const std::string& type) {
    ColumnProfile c;
    c.name = name;
    c.type_str = type;
    return c;
}

DatasetProfile example_profile() {
    DatasetProfile p;
    p.file_name = "t.csv";
    p.file_path = "/data/t.csv";
    p.num_rows = 4;
    p.num_cols = 2;
    p.num_numeric = 1;
    p.num_string = 1;
    p.total_cells = 8;
    p.scan_time_ms = 1.25;

    ColumnProfile id = make_column("id", "int");
    ColumnProfile city = make_column("city", "str");
    // The pointers refer to the two locals, which are copied into p.columns only at the end, so
    // every member has to be set before that copy.
    for (ColumnProfile* c : {&id, &city}) {
        c->total_count = c->non_null_count = c->valid_count = 4;
        c->exact_unique_valid = true;
    }
    id.unique_approx = id.unique_exact = 4;
    id.mean = 2.5;
    // The sample deviation of 1, 2, 3, 4: the squared distances from 2.5 add up to 5, divided by n
    // - 1 = 3.
    id.stddev = std::sqrt(5.0 / 3.0);
    id.val_min = 1;
    id.val_max = 4;
    id.top_values = {"1", "2", "3", "4"};
    // Sixteen bins over 1 to 4 are each 0.1875 wide: 2 falls at 5.33, so in bin 5, 3 at 10.67, so
    // in bin 10, and the maximum 4 belongs to the last bin, 15.
    id.histogram_bins = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    city.unique_approx = city.unique_exact = 3;
    city.top_values = {"Lima", "Oslo", "Rome"};
    p.columns = {id, city};
    return p;
}

// The reference report of a file /data/t.csv with an int column id (1, 2, 3,
// 4) and a str column city (Oslo, Rome, Oslo, Lima); the Python tests
// reproduce it from a real file.
std::string reference_report() {
    // Binary mode keeps the line ends as stored, which a byte-for-byte comparison needs. If the
    // file can't be opened the result is an empty string, which the caller checks for.
    std::ifstream in(QUARN_FIXTURE_DIR "/reference_report.json", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The member line of `key` in a JSON report, without indentation.
std::string member_line(const std::string& json, const std::string& key) {
    std::istringstream in(json);
    std::string line;
    while (std::getline(in, line)) {
        // The closing quote and colon are part of the search, so a key does not match a longer key
        // that starts the same way. The first match wins, so with several columns only the first
        // column's member is found. The returned text includes the trailing comma.
        auto at = line.find("\"" + key + "\": ");
        if (at != std::string::npos) return line.substr(at);
    }
    // An absent key gives an empty string, which makes the caller's comparison fail.
    return {};
}

TEST(JsonReport, ReproducesTheReferenceReportByteForByte) {
    const std::string expected = reference_report();
    // Stops here when the fixture was not read, instead of printing a whole report as the
    // difference.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(to_json(example_profile()), expected);
}

TEST(JsonReport, EmptyProfileHasEighteenLines) {
    const std::string json = to_json(DatasetProfile{});
    int lines = 0;
    for (char c : json) lines += c == '\n';
    EXPECT_EQ(lines, 18);
    // Empty lists still open and close on separate lines, and these count towards the eighteen.
    EXPECT_NE(json.find("  \"columns\": [\n  ],\n  \"correlations\": [\n  ]\n}\n"),
              std::string::npos);
    EXPECT_EQ(json.back(), '\n');
}

TEST(JsonReport, EscapesControlBytesQuotesAndBackslashes) {
    DatasetProfile p;
    // The literal is split after \x01 because a hex escape takes every hex digit that follows, and
    // the e would become part of it.
    p.columns.push_back(make_column(std::string("a\"b\\c\td\x01" "e\x1f\b\f\r\n/\x7f\xc3\xa9"), "str"));
    EXPECT_EQ(member_line(to_json(p), "name"),
              "\"name\": \"a\\\"b\\\\c\\td\\u0001e\\u001f\\b\\f\\r\\n/\x7f\xc3\xa9\",");
}

// One text serves for mean, val_min and val_max because all of them follow the same rule; std has
// its own since a bool column writes a mean but a null std.
struct NullRuleCase {
    const char* type;
    int64_t valid;
    double value;
    const char* mean;  // expected text of mean, val_min, val_max
    const char* std;
};

class JsonNullRule : public ::testing::TestWithParam<NullRuleCase> {};

TEST_P(JsonNullRule, WritesSummariesOnlyForNumericColumnsWithValues) {
    const NullRuleCase& k = GetParam();
    DatasetProfile p;
    ColumnProfile c = make_column("x", k.type);
    c.valid_count = k.valid;
    // The same value goes into all four summaries, so any difference between their lines comes
    // from the rule and not from the data.
    c.mean = c.stddev = c.val_min = c.val_max = k.value;
    p.columns.push_back(c);
    const std::string json = to_json(p);
    EXPECT_EQ(member_line(json, "mean"), std::string("\"mean\": ") + k.mean + ",");
    EXPECT_EQ(member_line(json, "val_min"), std::string("\"val_min\": ") + k.mean + ",");
    EXPECT_EQ(member_line(json, "val_max"), std::string("\"val_max\": ") + k.mean + ",");
    EXPECT_EQ(member_line(json, "std"), std::string("\"std\": ") + k.std + ",");
}

// Null is expected for a type that is not numeric, for no valid values even though a value is set,
// and for infinity and NaN, which JSON cannot express. "Int" shows that the type name is matched
// by case. Large numbers are written in full without an exponent: the lowest double takes 317
// characters, made up of a sign, 309 digits, a point and six decimals.
INSTANTIATE_TEST_SUITE_P(
    Cases, JsonNullRule,
    ::testing::Values(
        NullRuleCase{"int", 2, 12.5, "12.500000", "12.500000"},
        NullRuleCase{"float", 3, 1e20, "100000000000000000000.000000",
                     "100000000000000000000.000000"},
        NullRuleCase{"bool", 1, 1.0, "1.000000", "null"},
        NullRuleCase{"str", 5, 3.0, "null", "null"},
        NullRuleCase{"datetime", 5, 3.0, "null", "null"},
        NullRuleCase{"Int", 5, 3.0, "null", "null"},
        NullRuleCase{"int", 0, 3.0, "null", "null"},
        NullRuleCase{"float", 4, std::numeric_limits<double>::infinity(), "null", "null"},
        NullRuleCase{"float", 4, std::nan(""), "null", "null"},
        NullRuleCase{"float", 4, -std::numeric_limits<double>::max(),
                     "-179769313486231570814527423731704356798070567525844996598917476803157260780028538760589558632766878171540458953514382464234321326889464182768467546703537516986049910576551282076245490090389328944075868508455133942304583236903222948165808559332123348274797826204144723168738177180919299881250404026184124858368.000000",
                     "-179769313486231570814527423731704356798070567525844996598917476803157260780028538760589558632766878171540458953514382464234321326889464182768467546703537516986049910576551282076245490090389328944075868508455133942304583236903222948165808559332123348274797826204144723168738177180919299881250404026184124858368.000000"}));

TEST(JsonReport, CorrelationLinesAreCommaSeparatedExceptTheLast) {
    DatasetProfile p;
    p.correlations.push_back({"x", "y", 0.912345, "positive", "very_strong"});
    p.correlations.push_back({"a", "b", -0.5, "negative", "moderate"});
    const std::string json = to_json(p);
    EXPECT_NE(json.find("  \"correlations\": [\n"
                        "    {\"col_a\": \"x\", \"col_b\": \"y\", \"r\": 0.912345, "
                        "\"direction\": \"positive\", \"strength\": \"very_strong\"},\n"
                        "    {\"col_a\": \"a\", \"col_b\": \"b\", \"r\": -0.500000, "
                        "\"direction\": \"negative\", \"strength\": \"moderate\"}\n"
                        "  ]\n}\n"),
              std::string::npos);
}

TEST(JsonReport, LastColumnObjectHasNoComma) {
    DatasetProfile p = example_profile();
    const std::string json = to_json(p);
    EXPECT_NE(json.find("    },\n    {\n"), std::string::npos);
    EXPECT_NE(json.find("    }\n  ],\n"), std::string::npos);
    // An exact count that is not valid is still written as the plain number -1, not as null.
    // Column id keeps 4, so the match can only come from city.
    p.columns[1].exact_unique_valid = false;
    p.columns[1].unique_exact = -1;
    EXPECT_NE(to_json(p).find("\"unique_exact\": -1,"), std::string::npos);
}

TEST(TextForms, RenderEachRecordOnOneLine) {
    EXPECT_EQ(to_text(make_column("id", "int")), "<ColumnProfile 'id' (int)>");
    EXPECT_EQ(to_text(make_column("", "str")), "<ColumnProfile '' (str)>");
    // Quotes inside a name are not escaped in the text form, unlike in JSON.
    EXPECT_EQ(to_text(make_column("it's", "str")), "<ColumnProfile 'it's' (str)>");
    EXPECT_EQ(to_text(CorrelationResult{"x", "y", 0.9123456, "positive", "very_strong"}),
              "<Correlation 'x' <-> 'y' r=0.912346>");
    EXPECT_EQ(to_text(CorrelationResult{"x", "y", -0.5, "negative", "moderate"}),
              "<Correlation 'x' <-> 'y' r=-0.500000>");
    DatasetProfile p;
    p.file_name = "t.csv";
    // The path ends in a different file name, so the text below can only match if it is taken from
    // file_name.
    p.file_path = "/elsewhere/other.csv";
    p.num_rows = 4;
    p.num_cols = 2;
    EXPECT_EQ(to_text(p), "<DatasetProfile 't.csv' 4 rows x 2 cols>");
    p.num_rows = -3;
    EXPECT_EQ(to_text(p), "<DatasetProfile 't.csv' -3 rows x 2 cols>");
}

}  // namespace
}  // namespace quarn

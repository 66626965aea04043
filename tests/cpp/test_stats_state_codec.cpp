// The serialized column statistics: every member state and every column type
// round-trips through bytes (the same bytes again, the same profile, the same
// merges), and reads refuse what no state holds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "column_cells.hpp"
#include "correlation/pair_state_codec.hpp"
#include "profile/column_profile.hpp"
#include "stats/state_codec.hpp"

namespace quarn {
namespace {

using namespace cells;

std::string bytes_of(const ColumnState& column) {
    ByteWriter out;
    write_column_state(out, column);
    return out.take();
}

ColumnState read_back(const std::string& bytes) {
    ByteReader in(bytes.data(), bytes.size());
    ColumnState column;
    read_column_state(in, column);
    EXPECT_EQ(in.left(), 0u) << "a column reads exactly its own bytes";
    return column;
}

// The same double, NaN included (an overflowed fourth moment gives NaN kurtosis).
bool same_double(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// Everything a column publishes, for both sources.
void expect_same_profile(const ColumnState& a, const ColumnState& b) {
    for (const SourceKind kind : {SourceKind::kDelimitedText, SourceKind::kArrow}) {
        const ColumnProfile x = profile_column(a, kind);
        const ColumnProfile y = profile_column(b, kind);
        EXPECT_EQ(x.type_str, y.type_str);
        EXPECT_EQ(x.total_count, y.total_count);
        EXPECT_EQ(x.null_count, y.null_count);
        EXPECT_EQ(x.type_mismatch_count, y.type_mismatch_count);
        EXPECT_EQ(x.parse_error_count, y.parse_error_count);
        EXPECT_EQ(x.unsupported_types, y.unsupported_types);
        EXPECT_EQ(x.unique_approx, y.unique_approx);
        // Bit for bit: the same doubles (NaN never reaches these).
        EXPECT_TRUE(same_double(x.mean, y.mean)) << "mean";
        EXPECT_TRUE(same_double(x.variance, y.variance)) << "variance";
        EXPECT_TRUE(same_double(x.skewness, y.skewness)) << "skewness";
        EXPECT_TRUE(same_double(x.kurtosis, y.kurtosis)) << "kurtosis";
        EXPECT_EQ(std::signbit(x.val_min), std::signbit(y.val_min));
        EXPECT_EQ(x.val_min, y.val_min);
        EXPECT_EQ(x.val_max, y.val_max);
        EXPECT_EQ(x.is_pure_int64, y.is_pure_int64);
        EXPECT_EQ(x.exact_int_min, y.exact_int_min);
        EXPECT_EQ(x.exact_int_max, y.exact_int_max);
        EXPECT_EQ(x.exact_int_sum, y.exact_int_sum);
        EXPECT_EQ(x.min_str_len, y.min_str_len);
        EXPECT_EQ(x.max_str_len, y.max_str_len);
        EXPECT_EQ(x.mean_str_len, y.mean_str_len);
        EXPECT_EQ(x.histogram_bins, y.histogram_bins);
        EXPECT_EQ(x.top_values, y.top_values);
        EXPECT_EQ(x.unique_exact, y.unique_exact);
        EXPECT_EQ(x.exact_unique_valid, y.exact_unique_valid);
        EXPECT_EQ(x.semantic_type, y.semantic_type);
        EXPECT_EQ(x.semantic_format, y.semantic_format);
        EXPECT_EQ(x.datetime_min, y.datetime_min);
        EXPECT_EQ(x.datetime_max, y.datetime_max);
        EXPECT_EQ(x.datetime_span_seconds, y.datetime_span_seconds);
        EXPECT_EQ(x.time_histogram, y.time_histogram);
        EXPECT_EQ(x.datetime_distinct_count, y.datetime_distinct_count);
        EXPECT_EQ(x.semantic_mismatch_count, y.semantic_mismatch_count);
        EXPECT_EQ(x.leading_trailing_space_count, y.leading_trailing_space_count);
        EXPECT_EQ(x.empty_count, y.empty_count);
        EXPECT_EQ(x.zero_count, y.zero_count);
        EXPECT_EQ(x.negative_count, y.negative_count);
    }
}

struct RoundTripCase {
    const char* name;
    std::function<ColumnState()> make;
};

Cells spread_ints(int64_t count, int64_t step) {
    Cells run;
    for (int64_t i = 0; i < count; ++i) run.push_back(I(i * step - count));
    return run;
}

ColumnState overflowed_by_budget() {
    ColumnState s;
    s.name = "t";
    s.distinct.set_budget = 200;  // a few texts pass it
    Cells run;
    for (int i = 0; i < 40; ++i) run.push_back(T("a longer text number " + std::to_string(i)));
    feed(s, kTypeStr, run);
    return s;
}

const std::vector<RoundTripCase>& round_trip_cases() {
    static const std::vector<RoundTripCase> cases = {
        {"Empty", [] { return ColumnState(); }},
        {"NullsAndMismatchesOnly", [] { return state_of(kTypeInt, {null(), mismatch(), null()}); }},
        {"SmallInts", [] { return state_of(kTypeInt, {I(3), I(-7), null(), I(3), mismatch(), I(12)}); }},
        {"BigUnsigned",
         [] { return state_of(kTypeInt, {I(-1), U(uint64_t{1} << 63), U(UINT64_MAX), I(INT64_MAX)}); }},
        {"FrozenSum", [] { return state_of(kTypeInt, {I(INT64_MAX), I(5), I(-2), I(INT64_MIN)}); }},
        {"OverflowedIntegerSet", [] { return state_of(kTypeInt, spread_ints(DISTINCT_CAP + 5, 3), 4096); }},
        {"IntsThenDoubles", [] { return state_of(kTypeFloat, {I(1), I(1 << 20), D(0.25), D(-3.5), I(7)}, 2); }},
        {"DoublesWithSignedZeroFirst",
         [] { return state_of(kTypeFloat, {D(-0.0), D(0.0), D(1e300), D(NAN), D(INFINITY), D(-1e-300)}); }},
        {"FullSample",
         [] {
             Cells run;
             for (int i = 0; i < 3000; ++i) run.push_back(D(std::sin(i) * 1000.0));
             return state_of(kTypeFloat, run, 700);
         }},
        {"SmallTextList", [] { return state_of(kTypeStr, texts({"b", "", "a", "b", "\xff\x01 bytes"})); }},
        {"TextSet",
         [] {
             Cells run;
             for (int i = 0; i < 500; ++i) run.push_back(T("value " + std::to_string(i % 300)));
             return state_of(kTypeStr, run, 128);
         }},
        {"OverflowedTextSet", overflowed_by_budget},
        {"Datetimes", [] { return state_of(kTypeDatetime, texts({"2026-01-02", "2026-01-03", "2026-01-02"})); }},
        {"Bools", [] { return state_of(kTypeBool, {D(1.0), D(0.0), null(), D(1.0)}); }},
        {"ListLengths", [] { return state_of(kTypeList, {L(3), L(0), null(), L(12)}); }},
        {"BinaryWithBytes",
         [] {
             Cells run = {L(2), L(3)};
             run[0].text = "ab";
             run[1].text = "xyz";
             return state_of(kTypeBinary, run);
         }},
        {"UnsupportedFormat",
         [] {
             ColumnState s = state_of(kTypeUnknown, {null(), null()});
             s.unsupported_format = "+ud:0,1";
             return s;
         }},
        {"DenseSketch", [] { return state_of(kTypeInt, spread_ints(20000, 7), 4096); }},
        {"DayFirstDates",
         [] { return state_of(kTypeStr, texts({"01/02/2020", " x", "", "25/12/1960 10:00", "a@b.com"})); }},
        {"ZonedDateTimes",
         [] {
             Cells run;
             for (int i = 0; i < 700; ++i) run.push_back(T("2020-01-01T00:" + std::to_string(10 + i % 50) + ":00Z"));
             for (int i = 0; i < 700; ++i) run.push_back(T(std::to_string(1000 + i) + "-03-01"));
             return state_of(kTypeStr, run, 300);
         }},
        {"EpochSeconds",
         [] {
             ColumnState s;
             s.name = "created_at";
             feed(s, kTypeInt, ints({1700000000, 0, -3, 1700000000123}));
             return s;
         }},
        {"ArrowTimestamps",
         [] {
             ColumnState s;
             s.name = "t";
             s.meanings.arrow_unit = ArrowTimeUnit::kStampNanos;
             s.meanings.arrow_utc = true;
             Cells run;
             for (int64_t v : {INT64_MIN / 2, int64_t{-1}, int64_t{0}, int64_t{1700000000123456789}}) {
                 Cell c = D(static_cast<double>(v));
                 c.integer = v;
                 run.push_back(c);
             }
             run.push_back(null());
             feed(s, kTypeDatetime, run);
             return s;
         }},
        {"WrongWidthCells",
         [] {
             ColumnState s;
             OwnedBlock owned;
             lay_out(owned, kTypeInt, ints({1, 2}), 3);
             s.update(owned.block);
             return s;
         }},
    };
    return cases;
}

class ColumnRoundTrip : public ::testing::TestWithParam<size_t> {};

TEST_P(ColumnRoundTrip, SameBytesSameProfileSameMerges) {
    const RoundTripCase& c = round_trip_cases()[GetParam()];
    SCOPED_TRACE(c.name);
    const ColumnState original = c.make();
    const std::string bytes = bytes_of(original);
    const ColumnState back = read_back(bytes);
    EXPECT_EQ(bytes_of(back), bytes);
    expect_same_profile(back, original);
    EXPECT_EQ(back.name, original.name);
    EXPECT_EQ(back.distinct.set_budget, original.distinct.set_budget);
    EXPECT_EQ(back.sample.rng, original.sample.rng);
    EXPECT_EQ(back.sample.seen, original.sample.seen);
    EXPECT_EQ(back.sample.values, original.sample.values);
    EXPECT_EQ(back.distinct.sketch.registers, original.distinct.sketch.registers);
    // The state read back goes on as the original does: more rows, then merges either way.
    const Cells more = {I(3), D(2.5), T("b"), null(), I(-7)};
    for (const Cell& cell : more) {
        ColumnState x = original;
        ColumnState y = back;
        const int32_t type = cell.form == ValueForm::kText ? kTypeStr
                             : cell.form == ValueForm::kDouble ? kTypeFloat : kTypeInt;
        feed(x, type, {cell});
        feed(y, type, {cell});
        EXPECT_EQ(bytes_of(y), bytes_of(x));
    }
    for (size_t other = 0; other < round_trip_cases().size(); other += 3) {
        const ColumnState o = round_trip_cases()[other].make();
        ColumnState x = original;
        ColumnState y = back;
        x.merge(o);
        y.merge(o);
        EXPECT_EQ(bytes_of(y), bytes_of(x)) << "merged with " << round_trip_cases()[other].name;
        ColumnState p = o;
        ColumnState q = o;
        p.merge(original);
        q.merge(back);
        EXPECT_EQ(bytes_of(q), bytes_of(p)) << "merged into " << round_trip_cases()[other].name;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryColumnKind, ColumnRoundTrip, ::testing::Range<size_t>(0, round_trip_cases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return std::string(round_trip_cases()[info.param].name);
                         });

TEST(ColumnRoundTripForms, CasesCoverTheFormsTheyAreNamedFor) {
    auto find = [](const char* name) {
        for (const RoundTripCase& c : round_trip_cases()) {
            if (std::string(c.name) == name) return c.make();
        }
        ADD_FAILURE() << name;
        return ColumnState();
    };
    EXPECT_TRUE(find("OverflowedIntegerSet").distinct.ints_overflowed);
    EXPECT_TRUE(find("OverflowedTextSet").distinct.strings_overflowed);
    EXPECT_TRUE(find("FrozenSum").integers.sum_overflowed);
    EXPECT_FALSE(find("IntsThenDoubles").integers.is_pure_int64);
    EXPECT_FALSE(find("BigUnsigned").distinct.big_uint_set.empty());
    EXPECT_FALSE(find("SmallTextList").distinct.small_strings.empty());
    EXPECT_FALSE(find("TextSet").distinct.string_set.empty());
    EXPECT_EQ(find("FullSample").sample.values.size(), SAMPLE_SIZE);
    // The sketch forms: sparse below a third of the registers set, dense from there.
    ByteWriter sparse;
    write_sketch(sparse, find("SmallInts").distinct.sketch);
    EXPECT_LT(sparse.size(), 20u);
    ByteWriter dense;
    write_sketch(dense, find("DenseSketch").distinct.sketch);
    EXPECT_EQ(dense.size(), 1 + kSketchRegisters);
    ByteWriter empty;
    write_sketch(empty, CardinalitySketch());
    EXPECT_EQ(empty.size(), 1u);
}

TEST(ColumnRoundTripForms, AWideEmptyColumnIsSmall) {
    ColumnState s;
    s.name = "c";
    s.distinct.set_budget = TABLE_SET_BYTE_BUDGET / 1000;
    EXPECT_LE(bytes_of(s).size(), 32u);
}

// --- Refused reads ----------------------------------------------------------------

// Bytes through a member read: true when it refused them with invalid_argument.
template <typename Read>
bool refused(const std::string& bytes, Read read, const char* reason = "") {
    ByteReader in(bytes.data(), bytes.size());
    try {
        read(in);
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("invalid profile state"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
        return true;
    }
    return false;
}

struct RefusedCase {
    const char* name;
    std::function<void(ByteWriter&)> write;
    std::function<void(ByteReader&)> read;
    const char* reason = "";  // a part of the message, where the bytes would also fail later for another reason
};

void read_distinct(ByteReader& in) {
    DistinctValues d;
    ListedValues listed;
    read_distinct_values(in, d, listed);
}

// The distinct values up to (not including) the given part, written empty.
void distinct_prefix(ByteWriter& out, uint8_t flags = 0) {
    out.varint(1000);  // budget
    out.u8(flags);
}

// A distinct-values state whose only set lists two integer keys: the first
// key, then the distance to the second.
void two_listed_integers(ByteWriter& out, uint64_t first, uint64_t distance) {
    distinct_prefix(out);
    for (int i = 0; i < 3; ++i) out.varint(0);
    out.varint(2);
    out.varint(first);
    out.varint(distance);
}

TEST(StateReadsRefuse, WhatNoStateHolds) {
    const std::vector<RefusedCase> cases = {
        {"counts that do not add up",
         [](ByteWriter& o) {
             for (const uint64_t v : {10, 3, 3, 3, 0}) o.varint(v);
         },
         [](ByteReader& in) { (void)read_cell_counts(in); }},
        {"counts that overflow",
         [](ByteWriter& o) {
             for (const uint64_t v : {uint64_t{INT64_MAX}, uint64_t{INT64_MAX}, uint64_t{2}, uint64_t{0}, uint64_t{0}})
                 o.varint(v);
         },
         [](ByteReader& in) { (void)read_cell_counts(in); }},
        {"a count beyond int64", [](ByteWriter& o) { o.varint(UINT64_MAX); },
         [](ByteReader& in) { (void)read_moments(in); }},
        {"integer flags with unknown bits",
         [](ByteWriter& o) {
             o.u8(8);
             o.varint(0);
         },
         [](ByteReader& in) { (void)read_exact_integers(in); }},
        {"integer extremes the wrong way round",
         [](ByteWriter& o) {
             o.u8(5);
             o.signed_varint(4);
             o.signed_varint(-4);
             o.varint(0);
         },
         [](ByteReader& in) { (void)read_exact_integers(in); }},
        {"a range the wrong way round",
         [](ByteWriter& o) {
             o.u8(1);
             o.f64(2.0);
             o.f64(1.0);
         },
         [](ByteReader& in) { (void)read_value_range(in); }},
        {"a negative sum of lengths",
         [](ByteWriter& o) {
             o.u8(2);
             o.varint(1);
             o.f64(-3.0);
         },
         [](ByteReader& in) { (void)read_text_lengths(in); }},
        {"a shortest length above the longest",
         [](ByteWriter& o) {
             o.u8(1);
             o.varint(2);
             o.varint(5);
             o.varint(3);
         },
         [](ByteReader& in) { (void)read_text_lengths(in); }},
        {"a huge set count",
         [](ByteWriter& o) {
             distinct_prefix(o);
             o.varint(0);
             o.varint(uint64_t{1} << 40);
         },
         read_distinct},
        {"a set count the bytes cannot back",
         [](ByteWriter& o) {
             distinct_prefix(o);
             o.varint(0);
             o.varint(5000);
             o.text("x");
         },
         read_distinct},
        {"a text longer than the bytes left",
         [](ByteWriter& o) {
             distinct_prefix(o);
             o.varint(1);
             o.varint(1000);
             o.raw("abc", 3);
         },
         read_distinct},
        {"a text listed twice",
         [](ByteWriter& o) {
             distinct_prefix(o);
             o.varint(2);
             o.text("same");
             o.text("same");
         },
         read_distinct, "distinct texts (small list): a value listed twice"},
        {"a text listed twice in the set",
         [](ByteWriter& o) {
             distinct_prefix(o);
             o.varint(0);
             o.varint(2);
             o.text("same");
             o.text("same");
         },
         read_distinct, "distinct texts: a value listed twice"},
        {"texts out of order",
         [](ByteWriter& o) {
             distinct_prefix(o);
             o.varint(0);
             o.varint(2);
             o.text("b");
             o.text("a");
         },
         read_distinct, "not in ascending order"},
        {"both zeros among the doubles",
         [](ByteWriter& o) {
             distinct_prefix(o);
             o.varint(0);
             o.varint(0);
             o.varint(2);
             o.varint(0);                    // +0.0
             o.varint(uint64_t{1} << 63);    // -0.0
         },
         read_distinct, "distinct doubles: a value listed twice"},
        {"an integer listed twice", [](ByteWriter& o) { two_listed_integers(o, 5, 0); }, read_distinct,
         "distinct integers: a value listed twice"},
        {"integer keys past 64 bits", [](ByteWriter& o) { two_listed_integers(o, ~uint64_t{0}, 5); },
         read_distinct, "a key beyond 64 bits"},
        {"more small texts than the list holds",
         [](ByteWriter& o) {
             distinct_prefix(o);
             o.varint(SMALL_STRINGS_MAX + 1);
             for (size_t i = 0; i <= SMALL_STRINGS_MAX; ++i) o.text(std::to_string(i));
         },
         read_distinct},
        {"texts in the small list and the set",
         [](ByteWriter& o) {
             distinct_prefix(o);
             o.varint(1);
             o.text("a");
             o.varint(1);
             o.text("b");
         },
         read_distinct},
        {"an overflowed set holding values",
         [](ByteWriter& o) {
             distinct_prefix(o, 4);
             o.varint(0);
             o.varint(0);
             o.varint(0);  // doubles
             o.varint(1);  // integers
             o.varint(uint64_t{1} << 63);
             o.varint(0);
             o.u8(0);
         },
         read_distinct},
        {"a NaN among the doubles",
         [](ByteWriter& o) {
             distinct_prefix(o);
             o.varint(0);
             o.varint(0);
             o.varint(1);
             o.varint(0x7ff8000000000000ULL);
         },
         read_distinct},
        {"a big integer that is not big",
         [](ByteWriter& o) {
             distinct_prefix(o);
             for (int i = 0; i < 4; ++i) o.varint(0);
             o.varint(1);
             o.varint(12);
         },
         read_distinct},
        {"unknown distinct flags", [](ByteWriter& o) { distinct_prefix(o, 8); }, read_distinct},
        {"a sketch of an unknown form", [](ByteWriter& o) { o.u8(3); },
         [](ByteReader& in) {
             CardinalitySketch s;
             read_sketch(in, s);
         }},
        {"a sketch rank beyond the largest",
         [](ByteWriter& o) {
             o.u8(1);
             o.varint(1);
             o.varint(5);
             o.u8(52);
         },
         [](ByteReader& in) {
             CardinalitySketch s;
             read_sketch(in, s);
         }},
        {"a sketch register beyond the last",
         [](ByteWriter& o) {
             o.u8(1);
             o.varint(2);
             o.varint(kSketchRegisters - 1);
             o.u8(3);
             o.varint(0);
             o.u8(3);
         },
         [](ByteReader& in) {
             CardinalitySketch s;
             read_sketch(in, s);
         }},
        {"a dense sketch cut short",
         [](ByteWriter& o) {
             o.u8(2);
             o.raw("\x01\x02", 2);
         },
         [](ByteReader& in) {
             CardinalitySketch s;
             read_sketch(in, s);
         }},
        {"a sample larger than the reservoir",
         [](ByteWriter& o) {
             o.varint(SAMPLE_SIZE + 1);
             for (size_t i = 0; i <= SAMPLE_SIZE; ++i) o.f64(1.0);
         },
         [](ByteReader& in) { (void)read_sample(in); }},
        {"an infinite sample value",
         [](ByteWriter& o) {
             o.varint(1);
             o.f64(INFINITY);
         },
         [](ByteReader& in) { (void)read_sample(in); }},
        {"a type code beyond the types",
         [](ByteWriter& o) {
             o.text("c");
             o.varint(9);
         },
         [](ByteReader& in) {
             ColumnState c;
             read_column_state(in, c);
         }},
        {"more numbers than cells",
         [](ByteWriter& o) {
             ColumnState c = state_of(kTypeInt, ints({1, 2}));
             c.moments.n = 3;
             write_column_state(o, c);
         },
         [](ByteReader& in) {
             ColumnState c;
             read_column_state(in, c);
         }},
        {"a varint longer than ten bytes", [](ByteWriter& o) { o.raw("\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01", 11); },
         [](ByteReader& in) { (void)in.varint(); }},
        {"pairs for another column count",
         [](ByteWriter& o) {
             o.varint(3);
             o.varint(0);
         },
         [](ByteReader& in) {
             PairState p;
             read_pair_state(in, p, 2, 100);
         }},
        {"a pair beyond the last",
         [](ByteWriter& o) {
             o.varint(3);
             o.varint(1);
             o.varint(3);
             o.varint(1);
             for (int i = 0; i < 7; ++i) o.f64(0.0);
         },
         [](ByteReader& in) {
             PairState p;
             read_pair_state(in, p, 3, 100);
         }},
        {"a pair of more rows than the table",
         [](ByteWriter& o) {
             o.varint(3);
             o.varint(1);
             o.varint(0);
             o.varint(101);
             for (int i = 0; i < 7; ++i) o.f64(0.0);
         },
         [](ByteReader& in) {
             PairState p;
             read_pair_state(in, p, 3, 100);
         }},
        {"a pair listed with no rows",
         [](ByteWriter& o) {
             o.varint(3);
             o.varint(1);
             o.varint(0);
             o.varint(0);
             for (int i = 0; i < 7; ++i) o.f64(0.0);
         },
         [](ByteReader& in) {
             PairState p;
             read_pair_state(in, p, 3, 100);
         }},
    };
    for (const RefusedCase& c : cases) {
        ByteWriter out;
        c.write(out);
        EXPECT_TRUE(refused(out.bytes(), c.read, c.reason)) << c.name;
    }
}

TEST(StateReadsRefuse, EveryCutOfAColumn) {
    for (const RoundTripCase& c : round_trip_cases()) {
        const std::string bytes = bytes_of(c.make());
        // Every cut of a small column; a sample of the cuts of a large one.
        const size_t step = bytes.size() > 4096 ? bytes.size() / 997 : 1;
        for (size_t cut = 0; cut < bytes.size(); cut += step) {
            EXPECT_TRUE(refused(bytes.substr(0, cut), [](ByteReader& in) {
                ColumnState column;
                read_column_state(in, column);
            })) << c.name << " cut at " << cut;
        }
    }
}

TEST(PairStateCodec, RoundTripKeepsOnlyFedPairs) {
    PairState state(4);
    const double xs[5] = {1, 2, 3, 4, 5};
    const double ys[5] = {2, 4, 7, 8, 11};
    const PairBlockColumn block[2] = {{1, xs, nullptr}, {3, ys, nullptr}};
    state.update(block, 2, 5);
    ByteWriter out;
    write_pair_state(out, state);
    EXPECT_LT(out.size(), 80u) << "one pair of six written";
    ByteReader in(out.bytes().data(), out.size());
    PairState back;
    read_pair_state(in, back, 4, 5);
    const auto a = state.finalize();
    const auto b = back.finalize();
    ASSERT_EQ(a.size(), b.size());
    for (size_t z = 0; z < a.size(); ++z) {
        EXPECT_EQ(a[z].count, b[z].count);
        EXPECT_EQ(a[z].mean_a, b[z].mean_a);
        EXPECT_EQ(a[z].co_moment, b[z].co_moment);
    }
}

TEST(PairStateWidened, PairsMoveWithTheirColumns) {
    PairState state(3);
    const double xs[4] = {1, 2, 3, 5};
    const double ys[4] = {10, 20, 31, 49};
    const double zs[4] = {-1, 0, 0, 4};
    const PairBlockColumn block[3] = {{0, xs, nullptr}, {1, ys, nullptr}, {2, zs, nullptr}};
    state.update(block, 3, 4);
    // Column 0 goes to 4, 1 to 0, 2 to 2, in a table of 5.
    const PairState wide = state.widened(5, {4, 0, 2});
    const auto narrow = state.finalize();
    const auto records = wide.finalize();
    auto at = [&records](uint32_t i, uint32_t j) { return records[pair_index(i, j, 5)]; };
    const PairAccumulator xy = at(0, 4);  // (y, x): sides swapped
    EXPECT_EQ(xy.count, 4);
    EXPECT_EQ(xy.mean_a, narrow[pair_index(0, 1, 3)].mean_b);
    EXPECT_EQ(xy.mean_b, narrow[pair_index(0, 1, 3)].mean_a);
    EXPECT_EQ(correlation_coefficient(xy), correlation_coefficient(narrow[pair_index(0, 1, 3)]));
    EXPECT_EQ(at(2, 4).count, 4);
    EXPECT_EQ(at(0, 2).m2_a, narrow[pair_index(1, 2, 3)].m2_a);
    EXPECT_EQ(at(1, 3).count, 0) << "new columns' pairs have no rows";
    EXPECT_THROW((void)state.widened(5, {4, 4, 2}), std::invalid_argument);
    EXPECT_THROW((void)state.widened(2, {0, 1, 2}), std::invalid_argument);
}

}  // namespace
}  // namespace quarn

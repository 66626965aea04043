// ProfileState: its bytes (header, checks, damaged blobs) and its merges
// (columns checked and aligned by name, unions, source facts, any split of
// the rows merging in order to the one-pass profile).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "column_cells.hpp"
#include "state_bytes.hpp"
#include "common/byte_codec.hpp"
#include "correlation/correlation_report.hpp"
#include "profile/profile_state.hpp"
#include "results/json_report.hpp"

namespace quarn {
namespace {

using namespace cells;
using state_bytes::refusal;
using state_bytes::with_checksum;

// A table of rows [begin, end) of a fixed sequence: an int, a float with
// gaps, a text and a bool column, with their pairs.
ProfileState part(int64_t begin, int64_t end, SourceKind kind = SourceKind::kArrow) {
    // A cell depends on its row number alone, so part(0, 30) merged with part(30, 50) must
    // describe the same rows as part(0, 50). The merge tests below rest on this.
    ProfileState s;
    s.source.kind = kind;
    s.source.path = "t.parquet";
    s.file_name = "t";
    TableState& t = s.table;
    const char* names[4] = {"n", "x", "s", "b"};
    const int32_t types[4] = {kTypeInt, kTypeFloat, kTypeStr, kTypeBool};
    t.columns.resize(4);
    for (int c = 0; c < 4; ++c) {
        t.columns[c].name = names[c];
        t.columns[c].type = types[c];
    }
    // The pair state is sized for the four columns, although rows are fed for columns 0 and 1
    // alone.
    t.pairs = PairState(4);
    Cells n, x, s_, b;
    std::vector<double> xs, ys;
    std::vector<uint8_t> present;
    for (int64_t i = begin; i < end; ++i) {
        // Starts at -50 for row 0 and grows with the row, so no value repeats: n rows give n
        // distinct ints, which the set cap test near the end counts on.
        n.push_back(I(i * i - 50));
        // Rows 3, 10, 17 and so on have no float.
        const bool gap = i % 7 == 3;
        // Row 14 gives 0.25 * 1 + 0.5 * 14 = 7.25. Multiples of a quarter are exact in a double,
        // so differences between runs come from the arithmetic on the values and not from the
        // values themselves.
        const double xi = 0.25 * static_cast<double>(i % 13) + 0.5 * static_cast<double>(i);
        x.push_back(gap ? null() : D(xi));
        // Rows 0, 5, 10 and so on are null. The words repeat after 40 rows, so at most 32 distinct
        // texts occur, however long the part is.
        s_.push_back(i % 5 == 0 ? null() : T("w" + std::to_string(i % 40)));
        b.push_back(D(i % 3 == 0 ? 1.0 : 0.0));
        xs.push_back(static_cast<double>(i * i - 50));
        // The 0.0 only fills the slot; the 0 in present marks the row as missing for the pair.
        ys.push_back(gap ? 0.0 : xi);
        present.push_back(gap ? 0 : 1);
    }
    feed(t.columns[0], kTypeInt, n, 16);
    feed(t.columns[1], kTypeFloat, x, 16);
    feed(t.columns[2], kTypeStr, s_, 16);
    feed(t.columns[3], kTypeBool, b, 16);
    // The int column has no gaps and so passes no presence array. The block holds bare pointers
    // into the vectors, which must stay alive and unchanged until update returns.
    const PairBlockColumn block[2] = {{0, xs.data(), nullptr}, {1, ys.data(), present.data()}};
    t.pairs.update(block, 2, xs.size());
    // The cells went straight to the columns, so the table's row count has to be set by hand to
    // match them.
    t.rows = end - begin;
    return s;
}

// Two states with the same JSON publish the same profile, which makes one string comparison cover
// the published fields.
std::string json_of(const ProfileState& s) { return to_json(s.finalize()); }

// Equal bytes alone would miss a field that the writer leaves out, since both blobs would lack it.
// Fields are therefore set to telling values first and some are read back directly.
TEST(ProfileStateBytes, RoundTripGivesTheSameProfileAndBytes) {
    for (const SourceKind kind : {SourceKind::kDelimitedText, SourceKind::kArrow}) {
        ProfileState s = part(0, 300, kind);
        // Differs from the 300 rows held, so an announced count mixed up with the fed one would
        // show.
        s.source.announced_rows = 1234;
        s.source.is_sampled = true;
        s.source.correlate = true;
        s.source.delimiter = ";";
        s.source.scan_time_ms = 12.5;
        s.delimiter_sniffed = true;
        s.null_words.add("-");
        const std::string bytes = s.to_bytes();
        const ProfileState back = ProfileState::from_bytes(bytes);
        EXPECT_EQ(back.to_bytes(), bytes);
        EXPECT_EQ(json_of(back), json_of(s));
        EXPECT_EQ(back.file_name, "t");
        EXPECT_TRUE(back.delimiter_sniffed);
        EXPECT_EQ(back.null_words.words, std::vector<std::string>{"-"});
        // The longest null word is "-", one character.
        EXPECT_EQ(back.null_words.longest, 1u);
        EXPECT_EQ(back.table.skip_pairs, s.table.skip_pairs);
    }
}

TEST(ProfileStateBytes, HeaderIsMagicVersionLength) {
    const std::string bytes = part(0, 10).to_bytes();
    // The explicit count fixes the comparison at eight bytes, and the version that follows starts
    // at offset 8.
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x89QRNST\r\n", 8));
    // Without the count 4 the string would end at the first zero byte and hold just \x03.
    EXPECT_EQ(bytes.substr(8, 4), std::string("\x03\x00\x00\x00", 4)) << "version 3, little-endian";
    uint64_t length = 0;
    // The length is stored low byte first at offsets 12 to 19: bytes 34 12 in hex, then zeros,
    // give 0x1234. The inner cast to uint8_t keeps a byte of 0x80 or more from being sign-extended
    // over the higher bits.
    for (int i = 0; i < 8; ++i) length |= static_cast<uint64_t>(static_cast<uint8_t>(bytes[12 + i])) << (8 * i);
    // The stored length counts the whole blob, header and checksum included.
    EXPECT_EQ(length, bytes.size());
}

TEST(ProfileStateBytes, WideTableOfEmptyColumnsIsSmall) {
    ProfileState s;
    s.table.columns.resize(2000);
    for (size_t c = 0; c < s.table.columns.size(); ++c) {
        s.table.columns[c].name = "column_" + std::to_string(c);
        // The columns share the table's set budget evenly, 1/2000 for each.
        s.table.columns[c].distinct.set_budget = TABLE_SET_BYTE_BUDGET / 2000;
    }
    // No pair state is built for these columns, so the state has to say that it keeps none.
    s.table.skip_pairs = true;
    // The bound is 82,000 bytes for the whole blob; the longest name, "column_1999", takes 11 of a
    // column's bytes.
    EXPECT_LT(s.to_bytes().size(), 2000u * 41u) << "a column of no values takes its name and about 28 bytes";
}

TEST(ProfileStateBytes, DamagedBlobsAreRefusedWithAReason) {
    const std::string good = part(0, 40).to_bytes();
    // refusal gives an empty string for a blob that is accepted. Without this check the cases
    // below could fail for a reason that was already in the undamaged blob.
    ASSERT_EQ(refusal(good), "");
    struct Case {
        const char* name;
        std::string bytes;
        const char* reason;
    };
    std::string wrong_version = good;
    // Offset 8 is the low byte of the version, so this turns 3 into 4.
    wrong_version[8] = 4;
    std::string wrong_magic = good;
    wrong_magic[1] = 'X';
    std::string longer = good + "x";
    // Keeps the 20 header bytes (8 magic, 4 version, 8 length); the body is then written by hand
    // in the order the reader expects.
    std::string huge_columns = good.substr(0, 20);
    {
        ByteWriter body;
        body.u8(1);        // Arrow
        body.text("p");    // path
        body.text("n");    // file name
        body.u8(16);       // no pairs
        body.f64(0.0);     // scan time
        body.text("");     // delimiter
        body.boolean(false);
        body.varint(0);             // null words
        body.varint(10);            // rows
        // 2^50 columns cannot fit in the few bytes that follow. The reader has to refuse the count
        // itself instead of reserving room for it.
        body.varint(uint64_t{1} << 50);  // columns
        // The eight zero bytes hold the place of the checksum, which with_checksum fills in below.
        huge_columns += body.bytes() + std::string(8, '\0');
    }
    // Takes off the 8-byte checksum, adds three stray bytes after the last part, and leaves room
    // for a new checksum.
    std::string trailing = good.substr(0, good.size() - 8) + std::string(3, '\0') + std::string(8, '\0');
    std::string bad_type = good;
    // Damage meant for a check behind the checksum goes through with_checksum, or the stale
    // checksum would be reported instead. The wrong magic and the extra byte are passed raw, which
    // also shows that those two checks come before the checksum.
    const std::vector<Case> cases = {
        {"empty", "", "fewer than any state takes"},
        {"wrong magic", wrong_magic, "magic number"},
        {"text", "column,a\n1,2\n3,4\n5,6\n7,8\n9,10\n", "magic number"},
        {"wrong version", with_checksum(wrong_version), "format version 4; this quarn reads version 3"},
        {"a byte more", longer, "the blob has"},
        {"a changed byte", std::string(good).replace(40, 1, 1, static_cast<char>(good[40] ^ 0x20)), "checksum"},
        {"a huge column count", with_checksum(huge_columns), "column count"},
        {"bytes after the end", with_checksum(trailing), "bytes after the last part"},
    };
    for (const Case& c : cases) {
        const std::string why = refusal(c.bytes);
        EXPECT_NE(why.find(c.reason), std::string::npos) << c.name << ": " << why;
        // A refusal must also say where in the blob it stopped, whatever the reason.
        EXPECT_NE(why.find(" at byte "), std::string::npos) << c.name << ": " << why;
    }
}

TEST(ProfileStateBytes, EveryCutAndEveryFlippedByteIsRefused) {
    const std::string good = part(0, 40).to_bytes();
    // Starts with the empty blob and ends one byte short of the full one.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        EXPECT_NE(refusal(good.substr(0, cut)), "") << "cut at " << cut;
    }
    for (size_t at = 0; at < good.size(); ++at) {
        // Flips the lowest bit, the highest bit and then all eight. None of the masks is zero, so
        // the byte does change each time.
        for (const uint8_t flip : {0x01, 0x80, 0xff}) {
            std::string bad = good;
            bad[at] = static_cast<char>(bad[at] ^ flip);
            // int{flip} prints the mask as a number; a uint8_t would be streamed as a character.
            EXPECT_NE(refusal(bad), "") << "byte " << at << " ^ " << int{flip};
        }
    }
}

TEST(ProfileStateBytes, EveryCutOfTheBodyIsRefusedPastTheChecksum) {
    // The checksum made right again: the parser itself must find the cut.
    const std::string good = part(0, 40).to_bytes();
    // The body lies between the 20-byte header and the 8-byte checksum. For a blob of 100 bytes
    // the cuts run from 20 to 91, and the last one drops just the final body byte; a cut at 92
    // would keep the body whole and be accepted.
    for (size_t cut = 20; cut + 8 < good.size(); ++cut) {
        const std::string bad = with_checksum(good.substr(0, cut) + std::string(8, '\0'));
        EXPECT_NE(refusal(bad), "") << "body cut at " << cut;
    }
}

// --- Merges ---------------------------------------------------------------------

TEST(ProfileStateMerge, AnySplitInOrderGivesTheOnePassProfile) {
    const int64_t rows = 1000;
    const DatasetProfile whole = part(0, rows).finalize();
    for (const int pieces : {1, 2, 3, 8}) {
        // Ends at rows / pieces, which is where the piece for k = 1 begins.
        ProfileState merged = part(0, rows / pieces);
        for (int k = 1; k < pieces; ++k) {
            // Multiplying before dividing leaves no gap or overlap when the rows don't divide
            // evenly: three pieces of 1000 rows are [0, 333), [333, 666) and [666, 1000).
            const int64_t begin = rows * k / pieces;
            const int64_t end = rows * (k + 1) / pieces;
            // Through bytes, as states from other processes arrive.
            merged.merge(ProfileState::from_bytes(part(begin, end).to_bytes()));
        }
        const DatasetProfile p = merged.finalize();
        SCOPED_TRACE(pieces);
        EXPECT_EQ(p.num_rows, whole.num_rows);
        ASSERT_EQ(p.columns.size(), whole.columns.size());
        for (size_t c = 0; c < p.columns.size(); ++c) {
            const ColumnProfile& a = p.columns[c];
            const ColumnProfile& b = whole.columns[c];
            // Counts, extremes, integer sums and listings must match exactly, as they don't depend
            // on where the rows were split.
            EXPECT_EQ(a.total_count, b.total_count);
            EXPECT_EQ(a.null_count, b.null_count);
            EXPECT_EQ(a.unique_approx, b.unique_approx);
            EXPECT_EQ(a.val_min, b.val_min);
            EXPECT_EQ(a.val_max, b.val_max);
            EXPECT_EQ(a.exact_int_sum, b.exact_int_sum);
            EXPECT_EQ(a.min_str_len, b.min_str_len);
            EXPECT_EQ(a.mean_str_len, b.mean_str_len);
            EXPECT_EQ(a.top_values, b.top_values);
            EXPECT_EQ(a.unique_exact, b.unique_exact);
            // Floating-point sums round differently when they are grouped differently, so the
            // moments are compared with a relative tolerance. For the text column the mean is 0,
            // and so is the tolerance.
            EXPECT_NEAR(a.mean, b.mean, 1e-9 * std::abs(b.mean));
            EXPECT_NEAR(a.stddev, b.stddev, 1e-9 * b.stddev);
            // The extra 1e-12 leaves room for a kurtosis close to zero, where a relative tolerance
            // would shrink to almost nothing.
            EXPECT_NEAR(a.kurtosis, b.kurtosis, 1e-9 * std::abs(b.kurtosis) + 1e-12);
        }
        ASSERT_EQ(p.correlations.size(), whole.correlations.size());
        // With two empty lists the loop below would pass without comparing anything.
        ASSERT_FALSE(p.correlations.empty());
        for (size_t i = 0; i < p.correlations.size(); ++i) {
            EXPECT_NEAR(p.correlations[i].r, whole.correlations[i].r, 1e-9);
        }
    }
}

TEST(ProfileStateMerge, SameOrderOfMergesGivesTheSameBytes) {
    ProfileState a = part(0, 500);
    ProfileState b = part(0, 500);
    // Both states take the same five further parts, 3000 rows in the end, in the same order.
    for (int k = 1; k < 6; ++k) {
        a.merge(part(500 * k, 500 * (k + 1)));
        b.merge(part(500 * k, 500 * (k + 1)));
    }
    EXPECT_EQ(a.to_bytes(), b.to_bytes()) << "merges are deterministic, sample included";
}

TEST(ProfileStateMerge, DifferentColumnsAreRefusedByName) {
    ProfileState a = part(0, 10);
    ProfileState b = part(10, 20);
    b.table.columns[1].name = "y";
    const std::string before = a.to_bytes();
    // EXPECT_THROW would check the type alone; catching the exception by hand lets the test read
    // its text.
    try {
        a.merge(b);
        FAIL() << "merged different columns";
    } catch (const std::invalid_argument& e) {
        const std::string why = e.what();
        // The message is worded from the side of the state passed in: it lacks a's 'x' and brings
        // a 'y'. It also names the option that would allow the merge.
        EXPECT_NE(why.find("lacks 'x'"), std::string::npos) << why;
        EXPECT_NE(why.find("has 'y'"), std::string::npos) << why;
        EXPECT_NE(why.find("union=True"), std::string::npos) << why;
    }
    EXPECT_EQ(a.to_bytes(), before) << "a refused merge changes nothing";

    // The columns agree from here on; what differs is first the source kind and then the null
    // words, and either is enough for a refusal.
    ProfileState text = part(10, 20, SourceKind::kDelimitedText);
    EXPECT_THROW(a.merge(text), std::invalid_argument);
    ProfileState nulls = part(10, 20);
    nulls.null_words.defaults = false;
    EXPECT_THROW(a.merge(nulls), std::invalid_argument);
    EXPECT_EQ(a.to_bytes(), before);
}

TEST(ProfileStateMerge, ColumnsInAnotherOrderAreMatchedByName) {
    ProfileState a = part(0, 100);
    ProfileState in_order = part(0, 100);
    ProfileState later = part(100, 200);
    // The reference merge has to run before the swaps below change the later state.
    in_order.merge(later);
    // The later state's columns reversed, its pairs with them.
    std::swap(later.table.columns[0], later.table.columns[3]);
    std::swap(later.table.columns[1], later.table.columns[2]);
    // The pairs are addressed by column position, so they must be moved the same way as the
    // columns: n goes from 0 to 3, x from 1 to 2.
    later.table.pairs = later.table.pairs.widened(4, {3, 2, 1, 0});
    a.merge(later);
    EXPECT_EQ(json_of(a), json_of(in_order));
}

TEST(ProfileStateMerge, UnionCountsTheMissingSideAsNulls) {
    ProfileState a = part(0, 30);
    ProfileState b = part(30, 50);
    // b lacks "s" and has "e", which a lacks; its pairs follow its columns.
    b.table.columns.erase(b.table.columns.begin() + 2);
    std::vector<int64_t> values;
    // One value for each of b's 20 rows; 0 to 19 add up to the 190 expected below.
    for (int64_t i = 0; i < 20; ++i) values.push_back(i);
    ColumnState e = state_of(kTypeInt, ints(values));
    e.name = "e";
    b.table.columns.push_back(e);
    // The old order was n, x, s, b and the new one is n, x, b, e. Position 3 (b) moves to 2, and e
    // takes over the slot of s, for which no pair rows were fed.
    b.table.pairs = b.table.pairs.widened(4, {0, 1, 3, 2});
    // Without the union flag the difference is refused. The merge runs on a copy, so a is
    // untouched for the real one.
    EXPECT_THROW(ProfileState(a).merge(b), std::invalid_argument);

    a.merge(b, true);
    // a's four columns keep their places and e is added behind them.
    ASSERT_EQ(a.table.columns.size(), 5u);
    const DatasetProfile p = a.finalize();
    EXPECT_EQ(p.num_rows, 50);
    EXPECT_EQ(p.columns[2].name, "s");
    EXPECT_EQ(p.columns[2].total_count, 50);
    // Six nulls of a's own (rows 0, 5, up to 25) and one for each of b's 20 rows make 26.
    EXPECT_EQ(p.columns[2].null_count, part(0, 30).finalize().columns[2].null_count + 20);
    EXPECT_EQ(p.columns[4].name, "e");
    EXPECT_EQ(p.columns[4].type_str, "int");
    EXPECT_EQ(p.columns[4].total_count, 50);
    // The 30 rows of a came before e was known and count as its nulls.
    EXPECT_EQ(p.columns[4].null_count, 30);
    EXPECT_EQ(p.columns[4].exact_int_sum, 190);
    EXPECT_EQ(p.columns[3].total_count, 50) << "a column both have";
    // The pair both sides have is the one-pass pair.
    const DatasetProfile whole = part(0, 50).finalize();
    ASSERT_EQ(p.correlations.size(), 1u);
    ASSERT_EQ(whole.correlations.size(), 1u);
    EXPECT_NEAR(p.correlations[0].r, whole.correlations[0].r, 1e-12);
}

TEST(ProfileStateMerge, RepeatedNamesAreMatchedInTheirOrder) {
    auto table = [](std::vector<std::string> names, int64_t rows) {
        ProfileState s;
        for (size_t c = 0; c < names.size(); ++c) {
            Cells run;
            // The hundreds digit tells the source column: column 2 holds 200, 201 and so on. The
            // maxima below then show which columns were joined.
            for (int64_t r = 0; r < rows; ++r) run.push_back(I(static_cast<int64_t>(c) * 100 + r));
            ColumnState column = state_of(kTypeInt, run);
            column.name = names[c];
            s.table.columns.push_back(column);
        }
        s.table.pairs = PairState(static_cast<uint32_t>(names.size()));
        s.table.rows = rows;
        return s;
    };
    ProfileState a = table({"d", "k", "d"}, 4);
    // The same set of names is not enough; the other side has a third "d" without a partner.
    EXPECT_THROW(a.merge(table({"d", "k", "d", "d"}, 2)), std::invalid_argument);
    a.merge(table({"k", "d", "d", "d"}, 2), true);
    ASSERT_EQ(a.table.columns.size(), 4u);
    // The first "d" of the later state (its column 1, values 100..) goes to the first "d".
    EXPECT_EQ(a.table.columns[0].integers.max, 101);
    EXPECT_EQ(a.table.columns[1].integers.max, 3 + 100) << "k: its own 100.. and the later 0..";
    // a's four rows lack the third "d"; the two rows of the later state have it.
    EXPECT_EQ(a.table.columns[3].counts.nulls, 4) << "the third d is new";
}

TEST(ProfileStateMerge, SourceFactsAndSkippedPairs) {
    ProfileState a = part(0, 10);
    a.source.announced_rows = 100;
    a.source.scan_time_ms = 2.0;
    a.source.correlate = true;
    ProfileState b = part(10, 30);
    b.source.is_sampled = true;
    b.source.scan_time_ms = 3.0;
    b.table.skip_pairs = true;
    // A state that skips pairs holds none, so the pair state is emptied along with the flag.
    b.table.pairs = PairState();
    b.file_name = "other";
    a.merge(b);
    // value_or(-1) turns a lost count into a plain failed comparison.
    EXPECT_EQ(a.source.announced_rows.value_or(-1), 120) << "100 announced, then the 20 rows the other holds";
    EXPECT_TRUE(a.source.is_sampled);
    EXPECT_FALSE(a.source.correlate);
    EXPECT_EQ(a.source.scan_time_ms, 5.0);
    EXPECT_EQ(a.file_name, "t");
    EXPECT_TRUE(a.table.skip_pairs) << "a side without pairs: no pairs for the whole";
    EXPECT_TRUE(a.finalize().correlations.empty());
    // The rows held are 10 + 20, independent of the 120 announced.
    EXPECT_EQ(a.table.rows, 30);
}

TEST(ProfileStateMerge, AUnionTooWideForPairsKeepsNone) {
    auto wide = [](const char* prefix) {
        ProfileState s;
        // Either side alone is narrow enough for pairs, but the two together are two columns over
        // the limit. The prefixes keep the names apart, so no columns are joined.
        s.table.columns.resize(PAIR_LIST_COLUMN_LIMIT / 2 + 1);
        for (size_t c = 0; c < s.table.columns.size(); ++c) s.table.columns[c].name = prefix + std::to_string(c);
        s.table.pairs = PairState(static_cast<uint32_t>(s.table.columns.size()));
        return s;
    };
    ProfileState a = wide("a");
    a.merge(wide("b"), true);
    EXPECT_EQ(a.table.columns.size(), PAIR_LIST_COLUMN_LIMIT + 2);
    EXPECT_TRUE(a.table.skip_pairs);
    EXPECT_EQ(a.table.pairs.column_count(), 0u);
    EXPECT_NO_THROW((void)ProfileState::from_bytes(a.to_bytes())) << "as wide as the reader accepts";
}

TEST(ProfileStateMerge, CountsPastInt64AreRefused) {
    ProfileState a;
    ColumnState column = state_of(kTypeInt, {null()});
    // This is 2^62. Twice that is 2^63, one more than an int64_t can hold.
    column.counts.total = column.counts.nulls = INT64_MAX / 2 + 1;
    a.table.columns.push_back(column);
    a.table.pairs = PairState(1);
    // The row counts add up to 2 without trouble, so it is the column's counts that force the
    // refusal.
    a.table.rows = 1;
    const std::string before = a.to_bytes();
    EXPECT_THROW(a.merge(ProfileState::from_bytes(before)), std::invalid_argument);
    // Merging a state with itself has to meet the same check before anything is written.
    EXPECT_THROW(a.merge(a), std::invalid_argument);
    EXPECT_EQ(a.to_bytes(), before);
}

TEST(ProfileStateMerge, AStateMergedWithItselfHoldsItsRowsTwice) {
    ProfileState a = part(0, 50);
    // The argument is the object being changed, so the merge must not read back values it has
    // already updated.
    a.merge(a);
    const DatasetProfile p = a.finalize();
    EXPECT_EQ(p.num_rows, 100);
    EXPECT_EQ(p.columns[0].total_count, 100);
    // The same 50 ints come twice: the cells double but the distinct count does not.
    EXPECT_EQ(p.columns[0].unique_exact, part(0, 50).finalize().columns[0].unique_exact);
}

// Large states merge their columns on two threads: the result is the serial
// merge's, byte for byte, also where an exact set passes its cap mid-merge.
TEST(ProfileStateMerge, ColumnsMergedOnTwoThreadsGiveTheSerialBytes) {
    // Each row brings a new int, so the merged sets would hold 40,000 and 120,000 values; the
    // second is too many, though either half of it still fits.
    const struct {
        int64_t rows;
        const char* what;
    } cases[] = {{20000, "sets stay exact"}, {60000, "the int set passes its cap"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ProfileState later = part(c.rows, 2 * c.rows);
        size_t held = 0;
        for (const ColumnState& column : later.table.columns) held += column.distinct.held();
        // Guards the test itself: with fewer values held, the merge would not be split and two
        // serial merges would be compared.
        ASSERT_GE(held, kSplitMergeValues);
        ProfileState split = part(0, c.rows);
        ProfileState serial = split;
        split.merge(later);
        // Goes to the table's own merge directly, past the step that divides the columns between
        // threads. The source facts need no merging here, as part sets no times or announced rows.
        serial.table.merge(later.table);
        EXPECT_EQ(split.to_bytes(), serial.to_bytes());
        // The case holds what it names: the int column's listing is kept or given up.
        EXPECT_EQ(split.finalize().columns[0].unique_exact >= 0, c.rows == 20000);
    }
}

}  // namespace
}  // namespace quarn

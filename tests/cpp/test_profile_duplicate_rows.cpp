// Duplicate rows: the count and examples against a Counter-like oracle, any
// split merging in order to the one-pass state (exact and sampled), the
// sampled estimate within its bound, the bytes of the state and the rows of
// a text chunk (quotes, null spellings, wrong-width records, chunk cuts).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/byte_codec.hpp"
#include "common/mix64.hpp"
#include "profile/duplicate_rows.hpp"
#include "profile/profile_state.hpp"
#include "state_bytes.hpp"
#include "text_input/chunk_worker.hpp"

namespace quarn {
namespace {

// Stands for the row of nulls only.
constexpr uint64_t kNullRow = ~uint64_t{0};

// A row hash standing for the row "value v"; 0 (no cell added) for kNullRow.
RowHash row_of(uint64_t v) { return v == kNullRow ? RowHash{} : RowHash{fmix64(v * 2 + 1), fmix64(v * 2 + 2)}; }

struct Oracle {
    int64_t duplicates = 0;
    std::vector<std::pair<int64_t, int64_t>> examples;  // 0-based (row, first)
};

// Rows minus distinct rows, and the first five rows that repeat one before them.
Oracle oracle(const std::vector<uint64_t>& values) {
    Oracle o;
    std::map<uint64_t, int64_t> first;
    for (size_t i = 0; i < values.size(); ++i) {
        const auto [it, fresh] = first.emplace(values[i], static_cast<int64_t>(i));
        if (fresh) continue;
        ++o.duplicates;
        if (o.examples.size() < DUPLICATE_ROW_EXAMPLES) o.examples.emplace_back(static_cast<int64_t>(i), it->second);
    }
    return o;
}

// The state of values[begin, end), its rows numbered from 0.
DuplicateRows part(const std::vector<uint64_t>& values, size_t begin, size_t end, size_t budget) {
    DuplicateRows d;
    d.budget = budget;
    std::vector<RowHash> hashes;
    for (size_t i = begin; i < end; ++i) hashes.push_back(row_of(values[i]));
    // Fed in blocks of 3, as a reader hands blocks over.
    for (size_t at = 0; at < hashes.size(); at += 3) {
        d.add(hashes.data() + at, std::min<size_t>(3, hashes.size() - at), static_cast<int64_t>(at));
    }
    return d;
}

// The parts between the cuts, merged in order.
DuplicateRows merged(const std::vector<uint64_t>& values, std::vector<size_t> cuts, size_t budget) {
    cuts.insert(cuts.begin(), 0);
    cuts.push_back(values.size());
    DuplicateRows d = part(values, cuts[0], cuts[1], budget);
    for (size_t k = 1; k + 1 < cuts.size(); ++k) {
        d.merge(part(values, cuts[k], cuts[k + 1], budget), static_cast<int64_t>(cuts[k]));
    }
    return d;
}

std::vector<std::pair<int64_t, int64_t>> pairs_of(const std::vector<DuplicateExample>& examples) {
    std::vector<std::pair<int64_t, int64_t>> out;
    for (const DuplicateExample& e : examples) out.emplace_back(e.row, e.first);
    return out;
}

struct ValuesCase {
    const char* name;
    std::vector<uint64_t> values;
};

std::vector<ValuesCase> value_cases() {
    std::vector<ValuesCase> cases = {
        {"Empty", {}},
        {"One", {7}},
        {"AllEqual", std::vector<uint64_t>(40, 3)},
        {"NoneEqual", {}},
        {"Mixed", {}},
        {"RepeatsLate", {}},
    };
    for (uint64_t i = 0; i < 60; ++i) cases[3].values.push_back(i);
    for (uint64_t i = 0; i < 300; ++i) cases[4].values.push_back(fmix64(i) % 97);
    for (uint64_t i = 0; i < 100; ++i) cases[5].values.push_back(i);
    for (uint64_t i = 0; i < 20; ++i) cases[5].values.push_back(99 - 3 * i);
    return cases;
}

TEST(DuplicateRows, CountAndExamplesAreThoseOfTheOracle) {
    for (const ValuesCase& c : value_cases()) {
        SCOPED_TRACE(c.name);
        const Oracle o = oracle(c.values);
        const DuplicateRowsResult r = part(c.values, 0, c.values.size(), DUPLICATE_ROW_BUDGET).finalize(
            static_cast<int64_t>(c.values.size()));
        EXPECT_TRUE(r.exact);
        EXPECT_EQ(r.duplicate_rows, o.duplicates);
        EXPECT_EQ(r.bound, 0.0);
        EXPECT_EQ(pairs_of(r.examples), o.examples);
    }
}

TEST(DuplicateRows, AnySplitInOrderGivesTheOnePassResult) {
    for (const ValuesCase& c : value_cases()) {
        SCOPED_TRACE(c.name);
        const size_t n = c.values.size();
        const Oracle o = oracle(c.values);
        std::vector<std::vector<size_t>> splits = {{n / 2}, {n / 3, 2 * n / 3}, {std::min<size_t>(1, n)}, {n}};
        std::vector<size_t> every;
        for (size_t i = 1; i < n; i += 7) every.push_back(i);
        splits.push_back(every);
        for (const std::vector<size_t>& cuts : splits) {
            const DuplicateRowsResult r = merged(c.values, cuts, DUPLICATE_ROW_BUDGET).finalize(static_cast<int64_t>(n));
            EXPECT_TRUE(r.exact);
            EXPECT_EQ(r.duplicate_rows, o.duplicates) << cuts.size() << " cuts";
            EXPECT_EQ(pairs_of(r.examples), o.examples) << cuts.size() << " cuts";
        }
    }
}

// Rows drawn so that a budget of 256 distinct hashes is passed many times over.
std::vector<std::vector<uint64_t>> sampled_tables() {
    std::vector<std::vector<uint64_t>> tables(5);
    for (uint64_t i = 0; i < 40000; ++i) {
        tables[0].push_back(i);                                 // no duplicates
        tables[1].push_back(fmix64(i) % 10000);                 // most rows repeat
        tables[2].push_back(i % 3 == 0 ? i % 5000 : i + 5000);  // a third repeat among distinct rows
        tables[3].push_back(i / 2);                             // every row twice
        tables[4].push_back(i % 4 == 0 ? kNullRow : i / 3);     // many rows of nulls only
    }
    return tables;
}

TEST(DuplicateRows, PastTheBudgetTheEstimateIsWithinItsBound) {
    for (const std::vector<uint64_t>& values : sampled_tables()) {
        const int64_t n = static_cast<int64_t>(values.size());
        const Oracle o = oracle(values);
        const DuplicateRows d = part(values, 0, values.size(), 256);
        EXPECT_LE(d.size(), 256u);
        EXPECT_GT(d.level, 0u);
        const DuplicateRowsResult r = d.finalize(n);
        EXPECT_FALSE(r.exact);
        EXPECT_GT(r.bound, 0.0);
        EXPECT_LE(std::fabs(static_cast<double>(r.duplicate_rows - o.duplicates)), r.bound)
            << "estimate " << r.duplicate_rows << " truth " << o.duplicates << " bound " << r.bound;
        // Whatever the split, the same level and estimate.
        const DuplicateRows m = merged(values, {1, 5000, 5001, 12345}, 256);
        EXPECT_EQ(m.level, d.level);
        EXPECT_EQ(m.finalize(n).duplicate_rows, r.duplicate_rows);
        // Examples found while sampling are real duplicates.
        for (const DuplicateExample& e : m.finalize(n).examples) EXPECT_EQ(values[e.row], values[e.first]);
    }
}

TEST(DuplicateRows, MergeWithEmptySides) {
    const std::vector<uint64_t> values = {1, 2, 1, 3, 2};
    DuplicateRows empty;
    DuplicateRows d = part(values, 0, 5, DUPLICATE_ROW_BUDGET);
    d.merge(empty, 5);
    EXPECT_EQ(d.finalize(5).duplicate_rows, 2);
    empty.merge(part(values, 0, 5, DUPLICATE_ROW_BUDGET), 0);
    EXPECT_EQ(pairs_of(empty.finalize(5).examples), oracle(values).examples);
}

// --- The bytes of the state ------------------------------------------------------

ProfileState state_of(const std::vector<uint64_t>& values, size_t budget) {
    ProfileState s;
    s.source.kind = SourceKind::kArrow;
    s.table.rows = static_cast<int64_t>(values.size());
    s.table.skip_pairs = true;
    s.table.duplicates = part(values, 0, values.size(), budget);
    return s;
}

using state_bytes::refusal;

TEST(DuplicateRowsBytes, RoundTripChangesNothing) {
    for (const size_t budget : {DUPLICATE_ROW_BUDGET, size_t{256}}) {
        for (const std::vector<uint64_t>& values : sampled_tables()) {
            const ProfileState s = state_of(values, budget);
            const std::string bytes = s.to_bytes();
            const ProfileState back = ProfileState::from_bytes(bytes);
            EXPECT_EQ(back.to_bytes(), bytes);
            const DatasetProfile a = s.finalize();
            const DatasetProfile b = back.finalize();
            EXPECT_EQ(b.duplicate_rows, a.duplicate_rows);
            EXPECT_EQ(b.duplicate_rows_exact, a.duplicate_rows_exact);
            EXPECT_EQ(b.duplicate_rows_bound, a.duplicate_rows_bound);
            EXPECT_EQ(b.duplicate_row_examples, a.duplicate_row_examples);
            // And a state read back merges as the one it was written from.
            ProfileState x = s;
            ProfileState y = back;
            x.merge(s);
            y.merge(back);
            EXPECT_EQ(y.finalize().duplicate_rows, x.finalize().duplicate_rows);
            EXPECT_EQ(y.finalize().duplicate_row_examples, x.finalize().duplicate_row_examples);
        }
    }
}

TEST(DuplicateRowsBytes, AStateOfAFullBudgetStaysSmall) {
    std::vector<uint64_t> values;
    for (uint64_t i = 0; i < 4 * DUPLICATE_ROW_BUDGET; ++i) values.push_back(i * 3 % 1000003);
    const ProfileState s = state_of(values, DUPLICATE_ROW_BUDGET);
    EXPECT_LT(s.to_bytes().size(), size_t{1500000});
}

TEST(DuplicateRowsBytes, EveryCutAndFlippedByteIsRefused) {
    const std::string good = state_of({1, 2, 1, 3, 2, 2, 9}, DUPLICATE_ROW_BUDGET).to_bytes();
    ASSERT_EQ(refusal(good), "");
    for (size_t cut = 0; cut < good.size(); ++cut) EXPECT_NE(refusal(good.substr(0, cut)), "") << cut;
    for (size_t at = 0; at < good.size(); ++at) {
        std::string bad = good;
        bad[at] = static_cast<char>(bad[at] ^ 0x04);
        EXPECT_NE(refusal(bad), "") << at;
    }
}

TEST(DuplicateRowsBytes, BrokenSectionsAreRefusedByName) {
    // A state whose duplicate section is written by hand after an empty table.
    const auto blob = [](const std::function<void(ByteWriter&)>& section) {
        const std::string head = state_of({}, DUPLICATE_ROW_BUDGET).to_bytes();
        // The empty section is the last 4 bytes before the checksum: flags, level, 0 hashes, 0 examples.
        ByteWriter w;
        section(w);
        return state_bytes::with_checksum(head.substr(0, head.size() - 8 - 4) + w.bytes() + std::string(8, '\0'));
    };
    struct Case {
        const char* name;
        std::function<void(ByteWriter&)> section;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"level past 64", [](ByteWriter& w) { w.u8(0); w.u8(65); w.varint(0); w.varint(0); }, "level 65"},
        {"unknown flag", [](ByteWriter& w) { w.u8(2); w.u8(0); w.varint(0); w.varint(0); }, "duplicate rows"},
        {"too many hashes", [](ByteWriter& w) { w.u8(0); w.u8(0); w.varint(DUPLICATE_ROW_BUDGET + 1); },
         "duplicate row hashes"},
        {"hash counts rows the table lacks",
         [](ByteWriter& w) { w.u8(0); w.u8(0); w.varint(1); w.varint(5); w.u64(1); w.varint(1); w.varint(0); w.varint(0); },
         "more rows than the table"},
    };
    for (const Case& c : cases) {
        const std::string why = refusal(blob(c.section));
        EXPECT_NE(why.find(c.reason), std::string::npos) << c.name << ": " << why;
        EXPECT_NE(why.find("duplicate rows"), std::string::npos) << c.name << ": " << why;
    }
}

// --- Rows of a text chunk ----------------------------------------------------------

WorkerResult run_range(const std::string& text, uint64_t start, uint64_t end, const std::vector<int32_t>& hints) {
    static const ProfileOptions options;
    static const std::vector<std::string> names = {"a", "b", "c"};
    std::vector<WorkerResult> results(1);
    ChunkTask task;
    task.options = &options;
    task.data = text.data();
    task.total = text.size();
    task.start = start;
    task.end = end;
    task.format = make_record_format(',', '"', 0, false);
    task.skip_header = true;
    task.names = &names;
    task.type_hints = &hints;
    task.results = &results;
    task.block_rows = 2;
    profile_chunk(task);
    return std::move(results[0]);
}

TEST(DuplicateRowsOfText, QuotesNullSpellingsAndWrongWidthRecords) {
    // Rows (1-based): 1 first; 2 = 1 by quotes; 3 new; 4 = 3 by null spellings;
    // the wrong-width record is no row; 5 = 1 again; 6 differs from 1 in the
    // column order of its values; 7 = 6.
    const std::string text =
        "a,b,c\n"
        "1,x,y\n"
        "\"1\",\"x\",y\n"
        "2,NA,\n"
        "2,null,N/A\n"
        "1,x\n"
        "1,x,y\n"
        "1,y,x\n"
        "1,\"y\",\"x\"\n";
    // Each hint, and a column typed late (differently in different chunks).
    for (const std::vector<int32_t>& hints : {std::vector<int32_t>{kTypeInt, kTypeStr, kTypeStr},
                                              std::vector<int32_t>{kTypeUnknown, kTypeUnknown, kTypeUnknown}}) {
        const WorkerResult one = run_range(text, 0, text.size(), hints);
        ASSERT_TRUE(one.ok);
        ASSERT_EQ(one.state.rows, 7);
        const DuplicateRowsResult r = one.state.duplicates.finalize(one.state.rows);
        EXPECT_EQ(r.duplicate_rows, 4);
        const std::vector<std::pair<int64_t, int64_t>> want = {{1, 0}, {3, 2}, {4, 0}, {6, 5}};
        EXPECT_EQ(pairs_of(r.examples), want);
        // Cut at every record start: two chunks merged in order give the same.
        for (size_t cut = text.find('\n') + 1; cut < text.size(); cut = text.find('\n', cut) + 1) {
            WorkerResult first = run_range(text, 0, cut, hints);
            const WorkerResult second = run_range(text, cut, text.size(), hints);
            first.state.merge(second.state);
            const DuplicateRowsResult m = first.state.duplicates.finalize(first.state.rows);
            EXPECT_EQ(m.duplicate_rows, 4) << "cut at " << cut;
            EXPECT_EQ(pairs_of(m.examples), want) << "cut at " << cut;
        }
    }
}

}  // namespace
}  // namespace quarn

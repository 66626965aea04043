// ProfileState::to_bytes and from_bytes: the header, the source facts, the
// table (columns and pairs through their own layers' codecs) and the
// checksum, as docs/state-format.md lays them out.
#include <cstring>
#include <string>
#include <vector>

#include "correlation/correlation_report.hpp"
#include "correlation/pair_state_codec.hpp"
#include "profile/profile_state.hpp"
#include "stats/state_codec.hpp"

namespace quarn {

namespace {

// Not text: the first byte is above ASCII, and the CR LF pair finds a
// transfer that rewrote line ends.
constexpr char kMagic[8] = {'\x89', 'Q', 'R', 'N', 'S', 'T', '\r', '\n'};
// The length field starts at offset 12, after the 8 magic and 4 version bytes, and to_bytes
// patches it there. Header and checksum together make 28 bytes, the least from_bytes will look
// into.
constexpr size_t kHeaderBytes = 8 + 4 + 8;  // magic, version, length
constexpr size_t kChecksumBytes = 8;
// The fewest bytes a column is written in (an empty column without a name takes 25).
constexpr size_t kMinColumnBytes = 24;
constexpr size_t kDelimiterMax = 8;

// Flag bits of the source facts.
constexpr uint8_t kAnnouncedRows = 1;
constexpr uint8_t kSampled = 2;
constexpr uint8_t kCorrelate = 4;
constexpr uint8_t kSniffed = 8;
constexpr uint8_t kSkipPairs = 16;
// The sum of the five bits above (1 + 2 + 4 + 8 + 16). A new flag bit must be added here too, as
// this is the mask read_source reads the byte with.
constexpr uint8_t kAllFlags = 31;

// The fields carry no tags, so read_source has to take them in exactly this order and with the
// same encodings.
void write_source(ByteWriter& out, const ProfileState& state) {
    const TableSource& s = state.source;
    out.u8(static_cast<uint8_t>(s.kind));
    out.text(s.path);
    out.text(state.file_name);
    // The optional and boolean facts share one byte: announced rows plus correlate gives 1 | 4 =
    // 5. The byte comes before the announced count because it tells the reader whether that count
    // follows.
    out.u8(static_cast<uint8_t>((s.announced_rows ? kAnnouncedRows : 0) | (s.is_sampled ? kSampled : 0) |
                                (s.correlate ? kCorrelate : 0) | (state.delimiter_sniffed ? kSniffed : 0) |
                                (state.table.skip_pairs ? kSkipPairs : 0)));
    if (s.announced_rows) out.signed_varint(*s.announced_rows);
    out.f64(s.scan_time_ms);
    out.text(s.delimiter);
    out.boolean(state.null_words.defaults);
    out.varint(state.null_words.words.size());
    for (const std::string& word : state.null_words.words) out.text(word);
}

// Fills the source facts and also state.table.skip_pairs, which from_bytes needs before it reads
// the columns and pairs.
void read_source(ByteReader& in, ProfileState& state) {
    TableSource& s = state.source;
    const uint8_t kind = in.u8();
    // Checked before the cast, so no number above kArrow becomes a SourceKind. A kind numbered
    // after kArrow would have to raise this bound.
    if (kind > static_cast<uint8_t>(SourceKind::kArrow)) in.fail("source kind " + std::to_string(kind) + " is unknown");
    s.kind = static_cast<SourceKind>(kind);
    s.path = in.text(in.left(), "path");
    state.file_name = in.text(in.left(), "file name");
    const uint8_t flags = in.flags(kAllFlags, "source");
    if ((flags & kAnnouncedRows) != 0) s.announced_rows = in.signed_varint();
    s.is_sampled = (flags & kSampled) != 0;
    s.correlate = (flags & kCorrelate) != 0;
    state.delimiter_sniffed = (flags & kSniffed) != 0;
    state.table.skip_pairs = (flags & kSkipPairs) != 0;
    s.scan_time_ms = in.f64();
    s.delimiter = in.text(kDelimiterMax, "delimiter");
    state.null_words.defaults = in.boolean("default null words");
    const size_t words = in.read_count(in.left(), 2, "null words");
    for (size_t i = 0; i < words; ++i) state.null_words.add(std::string(in.text(in.left(), "null word")));
}

// Flag bits of the duplicate rows.
constexpr uint8_t kDuplicatesCoarse = 1;
// The fewest bytes a kept row hash takes: its high distance, low word, count and first row.
constexpr size_t kMinDuplicateEntryBytes = 1 + 8 + 1 + 1;
// One byte at least for each of the two row numbers, written as varints, and 8 for each half of
// the hash: 18 bytes.
constexpr size_t kMinDuplicateExampleBytes = 1 + 1 + 8 + 8;

// The kept row hashes by ascending hash (the high words as distances from the
// one before), then their counts, then their first rows; then the examples.
void write_duplicate_rows(ByteWriter& out, const DuplicateRows& d) {
    out.u8(d.coarse ? kDuplicatesCoarse : 0);
    // Fits a byte, as settle stops raising the level at 64.
    out.u8(static_cast<uint8_t>(d.level));
    const std::vector<DuplicateEntry> entries = d.sorted_entries();
    out.varint(entries.size());
    uint64_t previous = 0;
    for (const DuplicateEntry& e : entries) {
        // High words 5, 5, 9 are written as 5, 0, 4. The entries must be sorted, or the unsigned
        // difference would wrap; equal high words give a distance of 0 and are told apart by their
        // low words.
        out.varint(e.hash.high - previous);
        out.u64(e.hash.low);
        previous = e.hash.high;
    }
    for (const DuplicateEntry& e : entries) out.varint(static_cast<uint64_t>(e.count));
    for (const DuplicateEntry& e : entries) out.varint(static_cast<uint64_t>(e.first));
    out.varint(d.examples.size());
    for (const DuplicateExample& ex : d.examples) {
        out.varint(static_cast<uint64_t>(ex.row));
        out.varint(static_cast<uint64_t>(ex.first));
        out.u64(ex.hash.high);
        out.u64(ex.hash.low);
    }
}

// Rebuilds the table of kept hashes from entries checked against the row count of the table, which
// therefore has to be read first. sampled_duplicates is not in the bytes: restore adds it up again
// from the counts.
void read_duplicate_rows(ByteReader& in, DuplicateRows& d, int64_t rows) {
    d.coarse = (in.flags(kDuplicatesCoarse, "duplicate rows") & kDuplicatesCoarse) != 0;
    const uint8_t level = in.u8();
    // level_mask shifts by 64 - level, so a level of 65 would wrap that unsigned difference to a
    // shift far beyond the word. The level is also set before the hashes are read, because kept
    // depends on it.
    if (level > 64) in.fail("duplicate rows: level " + std::to_string(level) + " is above 64");
    d.level = level;
    const size_t n = in.read_count(d.budget, kMinDuplicateEntryBytes, "duplicate row hashes");
    std::vector<DuplicateEntry> entries(n);
    uint64_t high = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint64_t gap = in.varint();
        const uint64_t low = in.u64();
        // The first test catches a distance that would carry the high word past 2^64 - 1. The
        // second demands a larger low word when the high word repeats, so the hashes are strictly
        // ascending and thus distinct, as restore requires.
        if (i > 0 && (gap > ~high || (gap == 0 && low <= entries[i - 1].hash.low))) {
            in.fail("duplicate rows: the row hashes are not in ascending order");
        }
        high += gap;
        entries[i].hash = RowHash{high, low};
        if (!d.kept(entries[i].hash)) in.fail("duplicate rows: a row hash above the sampling level");
    }
    int64_t total = 0;
    for (DuplicateEntry& e : entries) {
        e.count = in.count64("duplicate row count");
        // A count of 0 would mark an empty slot in the table and lose the entry. Each row belongs
        // to one hash, so the counts together cannot exceed the rows: with 10 rows, counts of 6
        // and 5 are refused at the second.
        if (e.count == 0 || __builtin_add_overflow(total, e.count, &total) || total > rows) {
            in.fail("duplicate rows: a hash of no rows, or more rows than the table");
        }
    }
    for (DuplicateEntry& e : entries) {
        e.first = in.count64("first row");
        if (e.first >= rows) in.fail("duplicate rows: a first row beyond the table");
    }
    // Called only after every entry has passed its checks. For 100 entries the capacity goes from
    // 64 through 128 to 256, the first that leaves the table at most half full.
    d.restore(entries);
    const size_t k = in.read_count(DUPLICATE_ROW_EXAMPLES, kMinDuplicateExampleBytes, "duplicate row examples");
    for (size_t i = 0; i < k; ++i) {
        DuplicateExample ex;
        ex.row = in.count64("example row");
        ex.first = in.count64("example first row");
        ex.hash.high = in.u64();
        ex.hash.low = in.u64();
        // Rows must rise strictly from one example to the next, and each must come after the row
        // it repeats: row 7 repeating row 3 is accepted, row 3 repeating row 3 is not.
        if (ex.row >= rows || ex.first >= ex.row || (i > 0 && ex.row <= d.examples.back().row)) {
            in.fail("duplicate rows: an example beyond the table, before the row it repeats or out of order");
        }
        d.examples.push_back(ex);
    }
}

}  // namespace

// Writes the header with a zero length, then the parts in the order from_bytes reads them, and
// patches the length once the size is known.
std::string ProfileState::to_bytes() const {
    ByteWriter out;
    out.raw(kMagic, sizeof kMagic);
    out.u32(PROFILE_STATE_FORMAT_VERSION);
    out.u64(0);  // the length, set once known
    write_source(out, *this);
    out.varint(static_cast<uint64_t>(table.rows));
    out.varint(table.columns.size());
    for (const ColumnState& column : table.columns) write_column_state(out, column);
    write_pair_state(out, table.pairs);
    write_duplicate_rows(out, table.duplicates);
    std::string bytes = out.take();
    // The length counts the whole blob, with the checksum that is still to be appended.
    const uint64_t length = bytes.size() + kChecksumBytes;
    for (int i = 0; i < 8; ++i) bytes[12 + i] = static_cast<char>(length >> (8 * i));
    // Taken after the length is patched, so it covers the header as well; patching later would
    // make from_bytes refuse the state.
    const uint64_t checksum = checksum64(bytes.data(), bytes.size());
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>(checksum >> (8 * i)));
    return bytes;
}

// Checks size, magic, version, length and checksum, in that order, before parsing any part. A
// state of another format version is thus reported as such, not as a checksum mismatch.
ProfileState ProfileState::from_bytes(std::string_view bytes) {
    ByteReader header(bytes.data(), bytes.size());
    header.set_context("header");
    // Must come first: the magic comparison reads 8 bytes, and body_end below would wrap around
    // for a blob shorter than the checksum.
    if (bytes.size() < kHeaderBytes + kChecksumBytes) {
        header.fail("only " + std::to_string(bytes.size()) + " bytes, fewer than any state takes");
    }
    if (std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) {
        header.fail("not a quarn profile state (the magic number is wrong)");
    }
    (void)header.raw(sizeof kMagic, "magic number");
    const uint32_t version = header.u32();
    if (version != PROFILE_STATE_FORMAT_VERSION) {
        header.fail("format version " + std::to_string(version) + "; this quarn reads version " +
                    std::to_string(PROFILE_STATE_FORMAT_VERSION));
    }
    const uint64_t length = header.u64();
    if (length != bytes.size()) {
        header.fail("the state says it is " + std::to_string(length) + " bytes long, the blob has " +
                    std::to_string(bytes.size()) + " (cut short or joined to other bytes)");
    }
    const size_t body_end = bytes.size() - kChecksumBytes;
    ByteReader trailer(bytes.data() + body_end, kChecksumBytes);
    if (trailer.u64() != checksum64(bytes.data(), body_end)) {
        header.fail("the checksum does not match: bytes of the state were changed");
    }

    // This reader ends where the checksum begins, so the last test, that nothing is left, holds
    // only when the parts fill the body exactly.
    ByteReader in(bytes.data(), body_end);
    (void)in.raw(kHeaderBytes, "header");
    ProfileState state;
    in.set_context("source");
    read_source(in, state);
    in.set_context("table");
    state.table.rows = in.count64("row count");
    const size_t columns = in.read_count(SIZE_MAX, kMinColumnBytes, "column count");
    if (!state.table.skip_pairs && columns > PAIR_LIST_COLUMN_LIMIT) {
        in.fail(std::to_string(columns) + " columns with pair statistics; they are kept for at most " +
                std::to_string(PAIR_LIST_COLUMN_LIMIT));
    }
    for (size_t c = 0; c < columns; ++c) {
        in.set_context("column " + std::to_string(c));
        // Read in place: a column holds a 16 KiB sketch, not moved again.
        ColumnState& column = state.table.columns.emplace_back();
        read_column_state(in, column);
    }
    in.set_context("pairs");
    // With skip_pairs set the pair state is read for zero columns, matching the empty PairState
    // that merge leaves in that case.
    read_pair_state(in, state.table.pairs, state.table.skip_pairs ? 0 : static_cast<uint32_t>(columns),
                    state.table.rows);
    in.set_context("duplicate rows");
    read_duplicate_rows(in, state.table.duplicates, state.table.rows);
    in.set_context("end");
    if (in.left() != 0) in.fail(std::to_string(in.left()) + " bytes after the last part of the state");
    return state;
}

}  // namespace quarn

/*
 * Turns numbers and texts into a byte string and back, and computes a checksum over bytes. The
 * multi-byte writers go through u8 or raw, and the readers mirror them, so values have to be read
 * in the order and with the methods they were written with. Every read passes need() before it
 * touches the data, and at_ moves only forward. Counts and text lengths are varints that are
 * checked before the caller uses them.
 */
#include "common/byte_codec.hpp"

#include <cstring>
#include <stdexcept>

#include "common/mix64.hpp"

namespace quarn {

namespace {

constexpr size_t kMaxVarintBytes = 10;  // 64 bits at 7 bits a byte

uint64_t load_le64(const char* p) noexcept {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    // The checksum must be the same on every host, so a big-endian load is swapped into
    // little-endian order.
    v = __builtin_bswap64(v);
#endif
    return v;
}

constexpr uint64_t kPrime = 0x9e3779b97f4a7c15ULL;

}  // namespace

// PERF NOTE: four independent lanes keep the multiplier busy; a state of a
// few megabytes is checked in about a millisecond.
uint64_t checksum64(const char* data, size_t size) noexcept {
    uint64_t lane[4] = {1, 2, 3, 4};
    // Lane k takes word k of each 32-byte block, so no lane waits for another's product.
    auto block = [&lane](const char* p) {
        for (int k = 0; k < 4; ++k) lane[k] = (lane[k] ^ load_le64(p + 8 * k)) * kPrime;
    };
    size_t i = 0;
    for (; i + 32 <= size; i += 32) block(data + i);
    // The last bytes as one more block, padded with zeros (the size tells the padding apart).
    char last[32] = {};
    if (size > i) std::memcpy(last, data + i, size - i);
    // This block is mixed in even when size is a multiple of 32 and it holds zeros only; dropping
    // it would change the checksum of such inputs.
    block(last);
    uint64_t h = fmix64(size);
    for (const uint64_t v : lane) h = fmix64(h ^ v);
    return h;
}

// --- Writing ---------------------------------------------------------------------

void ByteWriter::u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) u8(static_cast<uint8_t>(v >> (8 * i)));
}

void ByteWriter::u64(uint64_t v) {
    for (int i = 0; i < 8; ++i) u8(static_cast<uint8_t>(v >> (8 * i)));
}

void ByteWriter::f64(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    u64(bits);
}

void ByteWriter::varint(uint64_t v) {
    while (v >= 0x80) {
        // The cast keeps the low byte, and the set top bit says that more follows: 300 is written
        // as 0xAC 0x02.
        u8(static_cast<uint8_t>(v | 0x80));
        v >>= 7;
    }
    u8(static_cast<uint8_t>(v));
}

void ByteWriter::signed_varint(int64_t v) {
    const auto u = static_cast<uint64_t>(v);
    // The sign moves to bit 0 so that small negative numbers stay short: 0, -1, 1, -2 become 0, 1,
    // 2, 3.
    varint((u << 1) ^ (0 - (u >> 63)));
}

void ByteWriter::text(std::string_view s) {
    varint(s.size());
    raw(s.data(), s.size());
}

// --- Reading ---------------------------------------------------------------------

void ByteReader::fail(const std::string& what) const {
    // need() fails before at_ moves, so the offset is where the missing bytes should start; a
    // check on a value already read reports the byte after it.
    throw std::invalid_argument("[quarn] invalid profile state: " + (context_.empty() ? "" : context_ + ": ") + what +
                                " at byte " + std::to_string(at_));
}

void ByteReader::need(size_t length, const char* what) {
    // Comparing with left() instead of adding to at_ keeps a huge length from wrapping round.
    if (length > left()) {
        fail(std::string("cut short: ") + what + " needs " + std::to_string(length) + " bytes, " +
             std::to_string(left()) + " left");
    }
}

uint8_t ByteReader::u8() {
    need(1, "a byte");
    return static_cast<uint8_t>(data_[at_++]);
}

bool ByteReader::boolean(const char* what) {
    const uint8_t b = u8();
    if (b > 1) fail(std::string(what) + " is " + std::to_string(b) + ", not 0 or 1");
    return b == 1;
}

uint64_t ByteReader::fixed(int bytes) {
    need(static_cast<size_t>(bytes), "a fixed-width number");
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(static_cast<uint8_t>(data_[at_ + i])) << (8 * i);
    at_ += static_cast<size_t>(bytes);
    return v;
}

uint32_t ByteReader::u32() { return static_cast<uint32_t>(fixed(4)); }

uint64_t ByteReader::u64() { return fixed(8); }

uint8_t ByteReader::flags(uint8_t known, const char* what) {
    const uint8_t f = u8();
    // With known 0x03, a byte 0x05 leaves 0x04 and is refused.
    if ((f & ~known) != 0) fail(std::string(what) + " flags " + std::to_string(f) + " hold unknown bits");
    return f;
}

double ByteReader::f64() {
    const uint64_t bits = u64();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

uint64_t ByteReader::varint() {
    uint64_t v = 0;
    for (size_t i = 0; i < kMaxVarintBytes; ++i) {
        const uint8_t b = u8();
        // The tenth byte holds the 64th bit only.
        if (i == kMaxVarintBytes - 1 && b > 1) fail("a varint beyond 64 bits");
        v |= static_cast<uint64_t>(b & 0x7f) << (7 * i);
        if ((b & 0x80) == 0) return v;
    }
    fail("a varint longer than 10 bytes");
}

int64_t ByteReader::signed_varint() {
    const uint64_t u = varint();
    // Undoes the zigzag: 3 gives 1 ^ ~0 = -2, and 4 gives 2 ^ 0 = 2.
    return static_cast<int64_t>((u >> 1) ^ (0 - (u & 1)));
}

int64_t ByteReader::count64(const char* what) {
    const uint64_t v = varint();
    if (v > static_cast<uint64_t>(INT64_MAX)) fail(std::string(what) + " " + std::to_string(v) + " is beyond int64");
    return static_cast<int64_t>(v);
}

size_t ByteReader::read_count(size_t cap, size_t min_bytes, const char* what) {
    const uint64_t count = varint();
    if (count > cap) {
        fail(std::string(what) + ": " + std::to_string(count) + " exceeds the cap of " + std::to_string(cap));
    }
    // Dividing avoids the overflow that count * min_bytes could have: with 10 bytes left and 4 per
    // item, at most 2 items pass. A min_bytes of 0 leaves only the cap.
    if (min_bytes > 0 && count > left() / min_bytes) {
        fail(std::string(what) + ": " + std::to_string(count) + " items cannot fit in the " + std::to_string(left()) +
             " bytes left");
    }
    return static_cast<size_t>(count);
}

std::string_view ByteReader::text(size_t cap, const char* what) {
    const size_t length = read_count(cap, 1, what);
    return raw(length, what);
}

std::string_view ByteReader::raw(size_t length, const char* what) {
    need(length, what);
    // The view shares the reader's input, so it is valid only while those bytes live.
    const std::string_view view(data_ + at_, length);
    at_ += length;
    return view;
}

}  // namespace quarn

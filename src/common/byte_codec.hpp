// The byte forms a serialized profile state is written in: little-endian
// fixed-width numbers, LEB128 varints and length-prefixed bytes, whatever the
// host's byte order; and a reader that checks every read against the bytes
// that remain before it trusts anything.
//
// Contract:
// - ByteWriter appends to its buffer; nothing it writes depends on the host.
// - ByteReader reads from a view it does not own. Every read that would pass
//   the end, every varint longer than 10 bytes or beyond 64 bits and every
//   check the caller makes through fail() throws std::invalid_argument
//   "[quarn] invalid profile state: <context>: <what> at byte <offset>".
//   A failed reader is not used again.
// - read_count checks a count against a cap and against the bytes left, each
//   item taking at least min_bytes: a count read here never asks for more
//   memory than the rest of the blob can back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace quarn {

// A checksum of bytes: four 64-bit lanes of little-endian words, each
// multiplied, mixed with fmix64 at the end; not cryptographic, it finds
// bytes that changed by accident.
[[nodiscard]] uint64_t checksum64(const char* data, size_t size) noexcept;

class ByteWriter {
public:
    void u8(uint8_t v) { bytes_.push_back(static_cast<char>(v)); }
    void boolean(bool v) { u8(v ? 1 : 0); }
    void u32(uint32_t v);
    void u64(uint64_t v);
    void f64(double v);                 // the IEEE bits, little-endian
    void varint(uint64_t v);            // LEB128
    void signed_varint(int64_t v);      // zigzag, then LEB128
    void text(std::string_view s);      // varint length, then the bytes
    void raw(const void* data, size_t length) { bytes_.append(static_cast<const char*>(data), length); }

    [[nodiscard]] size_t size() const noexcept { return bytes_.size(); }
    [[nodiscard]] const std::string& bytes() const noexcept { return bytes_; }
    [[nodiscard]] std::string take() noexcept { return std::move(bytes_); }

private:
    std::string bytes_;
};

class ByteReader {
public:
    ByteReader(const char* data, size_t size) noexcept : data_(data), size_(size) {}

    [[nodiscard]] uint8_t u8();
    [[nodiscard]] bool boolean(const char* what);   // a byte that must be 0 or 1
    [[nodiscard]] uint8_t flags(uint8_t known, const char* what);  // a byte of no bits but the known ones
    [[nodiscard]] uint32_t u32();
    [[nodiscard]] uint64_t u64();
    [[nodiscard]] double f64();
    [[nodiscard]] uint64_t varint();
    [[nodiscard]] int64_t signed_varint();
    // A varint that must be a non-negative int64.
    [[nodiscard]] int64_t count64(const char* what);
    // A count of items of at least min_bytes each: at most cap, and backed by the bytes left.
    [[nodiscard]] size_t read_count(size_t cap, size_t min_bytes, const char* what);
    // A length-prefixed text of at most cap bytes, as a view into the blob.
    [[nodiscard]] std::string_view text(size_t cap, const char* what);
    // `length` bytes as a view into the blob.
    [[nodiscard]] std::string_view raw(size_t length, const char* what);

    [[nodiscard]] size_t offset() const noexcept { return at_; }
    [[nodiscard]] size_t left() const noexcept { return size_ - at_; }
    // What the reader is reading, named in its messages ("column 3 'price'").
    void set_context(std::string context) { context_ = std::move(context); }

    [[noreturn]] void fail(const std::string& what) const;

private:
    void need(size_t length, const char* what);
    uint64_t fixed(int bytes);  // a little-endian number of 4 or 8 bytes

    const char* data_;
    size_t size_;
    size_t at_ = 0;
    std::string context_;
};

}  // namespace quarn

// Hand-built Arrow batches for the unit tests: one struct batch whose columns
// own their buffers, with release callbacks that count their calls.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "arrow/c_data_interface.hpp"

namespace quarn::testing {

// Copies the values' in-memory bytes, so they keep the host's byte order. T cannot be bool, as
// std::vector<bool> has no data(); use bitmap for that.
template <typename T>
std::vector<uint8_t> bytes_of(const std::vector<T>& values) {
    std::vector<uint8_t> out(values.size() * sizeof(T));
    // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
    if (!out.empty()) std::memcpy(out.data(), values.data(), out.size());
    return out;
}

// Validity (or boolean value) bitmap, least significant bit first.
inline std::vector<uint8_t> bitmap(const std::vector<bool>& bits) {
    // Rounds up to whole bytes: 9 bits take 2 bytes, and bit 9 is then mask 0x02 of byte 1.
    std::vector<uint8_t> out((bits.size() + 7) / 8, 0);
    for (size_t i = 0; i < bits.size(); ++i) {
        if (bits[i]) out[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
    }
    return out;
}

struct TestColumn {
    std::string name;
    std::string format;
    std::vector<std::vector<uint8_t>> buffers;  // empty vector: null entry
    int64_t offset = 0;
    // Passed on as given; nothing checks it against the validity bitmap.
    int64_t null_count = 0;
};

// The schema and array point into this object's own vectors, and private_data points to the object
// itself. It must therefore stay in place and outlive every use of them; the deleted copy
// operations also rule out moves.
class TestBatch {
public:
    int schema_releases = 0;
    int array_releases = 0;
    ArrowSchema schema{};
    ArrowArray array{};

    TestBatch(int64_t length, std::vector<TestColumn> columns) : columns_(std::move(columns)) {
        const size_t n = columns_.size();
        // Sized before the loop, which stores pointers to the elements; growing these vectors
        // later would leave those pointers dangling.
        child_schemas_.resize(n);
        child_arrays_.resize(n);
        buffer_lists_.resize(n);
        for (size_t i = 0; i < n; ++i) {
            TestColumn& c = columns_[i];
            ArrowSchema& s = child_schemas_[i];
            s.format = c.format.c_str();
            s.name = c.name.c_str();
            ArrowArray& a = child_arrays_[i];
            a.length = length + c.offset;
            a.offset = c.offset;
            a.null_count = c.null_count;
            for (auto& b : c.buffers) buffer_lists_[i].push_back(b.empty() ? nullptr : b.data());
            a.n_buffers = static_cast<int64_t>(c.buffers.size());
            // Taken only once the list is filled, since push_back may move its storage. The same
            // holds for schema_ptrs_ and array_ptrs_, read after the loop.
            a.buffers = buffer_lists_[i].data();
            schema_ptrs_.push_back(&s);
            array_ptrs_.push_back(&a);
        }
        schema.format = "+s";
        schema.name = "";
        schema.n_children = static_cast<int64_t>(n);
        schema.children = schema_ptrs_.data();
        schema.private_data = this;
        // Captures nothing, so it converts to the plain function pointer Arrow expects and finds
        // the batch through private_data. It frees no memory, which stays with the batch's
        // vectors; it only counts the call and sets release to null, Arrow's mark for a released
        // struct.
        schema.release = [](ArrowSchema* s) {
            ++static_cast<TestBatch*>(s->private_data)->schema_releases;
            s->release = nullptr;
        };
        array.length = length;
        array.n_children = static_cast<int64_t>(n);
        array.children = array_ptrs_.data();
        array.private_data = this;
        array.release = [](ArrowArray* a) {
            ++static_cast<TestBatch*>(a->private_data)->array_releases;
            a->release = nullptr;
        };
    }
    TestBatch(const TestBatch&) = delete;
    TestBatch& operator=(const TestBatch&) = delete;

private:
    std::vector<TestColumn> columns_;
    std::vector<ArrowSchema> child_schemas_;
    std::vector<ArrowArray> child_arrays_;
    std::vector<std::vector<const void*>> buffer_lists_;
    std::vector<ArrowSchema*> schema_ptrs_;
    std::vector<ArrowArray*> array_ptrs_;
};

// A column of T values with no validity bitmap.
template <typename T>
TestColumn plain_column(std::string name, std::string format, const std::vector<T>& values) {
    return TestColumn{std::move(name), std::move(format), {{}, bytes_of(values)}};
}

}  // namespace quarn::testing

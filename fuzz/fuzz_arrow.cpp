// Fuzzes ArrowProfiler::consume_batch with batches whose structure fields
// are arbitrary: lengths, offsets, null and buffer counts, child counts on
// either side, absent children, dictionary and buffer pointers, text offsets,
// views, list-view sizes and formats. A refusal must be a std::runtime_error, the batch must be
// released exactly once, and an accepted batch must profile and render.
//
// What a consumer cannot check through raw addresses is kept true by the
// harness, as an honest producer keeps it: every pointer array is as long as
// its count (counts stay small), and every buffer is as long as its array's
// own offset + length claims. An input whose claims need a buffer of more than
// kMaxElements elements is skipped.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "arrow/arrow_profiler.hpp"
#include "fuzz_input.hpp"
#include "results/json_report.hpp"

namespace quarn {
namespace {

constexpr int64_t kMaxElements = 1 << 12;
constexpr int64_t kTextBytes = 128;

void expect(bool ok) {
    if (!ok) std::abort();
}

// A structure field: mostly small values, sometimes one of the values that
// broke consumers (negative, huge, overflowing).
int64_t field(FuzzInput& in) {
    static constexpr int64_t kOdd[] = {-100000000, -2, -1, 100, 1 << 20,
                                       std::numeric_limits<int64_t>::max() - 1,
                                       std::numeric_limits<int64_t>::min()};
    if (!in.has(1)) return 0;
    const uint8_t b = in.take();
    if (b < 224) return b % 10;
    return kOdd[b % (sizeof(kOdd) / sizeof(kOdd[0]))];
}

// A child count between -1 and 3: pointer arrays are made exactly that long.
int64_t small_count(FuzzInput& in) { return in.has(1) ? static_cast<int64_t>(in.take() % 5) - 1 : 0; }

struct Storage {
    std::deque<ArrowSchema> schemas;
    std::deque<ArrowArray> arrays;
    std::deque<std::vector<uint8_t>> bytes;
    std::deque<std::vector<ArrowSchema*>> schema_lists;
    std::deque<std::vector<ArrowArray*>> array_lists;
    std::deque<std::vector<const void*>> buffer_lists;
    bool skip = false;  // the input claims buffers larger than the harness makes
};

int schema_releases = 0;
int array_releases = 0;
void release_schema(ArrowSchema* s) { ++schema_releases; s->release = nullptr; }
void release_array(ArrowArray* a) { ++array_releases; a->release = nullptr; }

// A buffer of `elements` + 1 elements of `width` bytes (at least 8) with
// fuzzer contents; offsets and sizes are small signed values, so they stay
// inside kTextBytes when they are non-negative and ordered, and test the
// checks when they are not.
const void* buffer(FuzzInput& in, Storage& st, int64_t elements, bool offsets, int64_t width = 8) {
    // Claims the checks must refuse (negative) get a token buffer; a read
    // through it would be reported by the address sanitizer.
    if (elements < 0) elements = 0;
    if (elements > kMaxElements) {
        st.skip = true;
        return nullptr;
    }
    std::vector<uint8_t>& b = st.bytes.emplace_back(static_cast<size_t>((elements + 1) * width + kTextBytes), 0);
    for (size_t k = 0; k < b.size() && in.has(1); k += offsets ? 8 : 1) {
        const auto v = static_cast<int8_t>(in.take());
        if (!offsets) {
            b[k] = static_cast<uint8_t>(v);
            continue;
        }
        // Written as int64; the low half serves as an int32 offset too.
        const int64_t wide = v;
        for (size_t j = 0; j < 8 && k + j < b.size(); ++j) b[k + j] = static_cast<uint8_t>(wide >> (8 * j));
    }
    return b.data();
}

const char* kFormats[] = {"i", "l", "g", "f", "e", "c", "L", "b", "u", "U", "tdD", "tsu:", "z", "+l", "+s", "n", "",
                          "vu", "vz", "+vl", "+vL", "w:3", "+w:2", "tiM"};
const char* kNames[] = {"a", "", "\x1b]0;x\x07", "b", nullptr};

void build(FuzzInput& in, Storage& st, ArrowSchema& s, ArrowArray& a, int depth) {
    const uint8_t flags = in.has(1) ? in.take() : 0;
    s.format = kFormats[(in.has(1) ? in.take() : 0) % (sizeof(kFormats) / sizeof(kFormats[0]))];
    s.name = kNames[(flags >> 5) % 5];
    a.length = field(in);
    a.offset = field(in);
    a.null_count = field(in);
    a.n_buffers = small_count(in);
    int64_t elements = 0;
    if (__builtin_add_overflow(a.offset, a.length, &elements)) elements = 0;
    if (!(flags & 1)) {
        std::vector<const void*>& list = st.buffer_lists.emplace_back(4, nullptr);
        const std::string_view format = s.format;
        const bool text = format == "u" || format == "U";
        const bool list_view = format == "+vl" || format == "+vL";
        // Views take 16 bytes an element; a view column's buffer 2 is a data
        // buffer (or, with three buffers, the sizes), a list view's the sizes.
        const int64_t width = format == "vu" || format == "vz" ? 16 : 8;
        if (flags & 2) list[0] = buffer(in, st, elements, false);
        if (flags & 4) list[1] = buffer(in, st, elements, text || list_view, width);  // elements + 1 offsets
        if (flags & 8) list[2] = buffer(in, st, list_view ? elements : 0, list_view);
        if (width == 16 && a.n_buffers == 3 && (flags & 32)) {
            // One data buffer, then its size: a true one, at most the bytes it has.
            a.n_buffers = 4;
            list[2] = buffer(in, st, 0, false);
            std::vector<uint8_t>& sizes = st.bytes.emplace_back(8, 0);
            const int64_t size = in.has(1) ? in.take() % (kTextBytes + 1) : 0;
            std::memcpy(sizes.data(), &size, sizeof size);
            list[3] = sizes.data();
        }
        a.buffers = list.data();
    }
    if (depth >= 2) return;
    s.n_children = small_count(in);
    a.n_children = (flags & 16) ? small_count(in) : s.n_children;
    if (s.n_children > 0 && !(flags & 64)) {
        auto& list = st.schema_lists.emplace_back(static_cast<size_t>(s.n_children), nullptr);
        s.children = list.data();
    }
    if (a.n_children > 0 && !(flags & 128)) {
        auto& list = st.array_lists.emplace_back(static_cast<size_t>(a.n_children), nullptr);
        a.children = list.data();
    }
    const int64_t both = std::max<int64_t>(s.n_children, a.n_children);
    for (int64_t i = 0; i < both; ++i) {
        const bool absent = in.has(1) && in.take() == 0;
        ArrowSchema& cs = st.schemas.emplace_back();
        ArrowArray& ca = st.arrays.emplace_back();
        build(in, st, cs, ca, depth + 1);
        if (i < s.n_children && s.children != nullptr && !absent) s.children[i] = &cs;
        if (i < a.n_children && a.children != nullptr && !absent) a.children[i] = &ca;
    }
    if (in.has(1) && in.take() < 16) {
        s.dictionary = &st.schemas.emplace_back();
        s.dictionary->format = "u";
        if (in.has(1) && in.take() & 1) {
            a.dictionary = &st.arrays.emplace_back();
        }
    }
}

}  // namespace
}  // namespace quarn

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quarn;
    FuzzInput in{data, size};
    Storage st;
    ArrowSchema schema{};
    ArrowArray array{};
    build(in, st, schema, array, 0);
    if (st.skip) return 0;
    schema.format = "+s";
    schema.release = release_schema;
    array.release = release_array;
    schema_releases = array_releases = 0;
    ArrowProfiler profiler("fuzz", 0);
    try {
        profiler.consume_batch(&schema, &array);
        (void)to_json(profiler.finalize());
    } catch (const std::runtime_error&) {
        // A clean refusal.
    }
    expect(schema_releases == 1 && array_releases == 1);
    return 0;
}

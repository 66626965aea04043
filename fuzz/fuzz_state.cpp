// Fuzzes ProfileState::from_bytes. The first input byte chooses how the rest
// is read: odd, as it is (the header and checksum checks see it); even, with
// its length field and checksum made right first, so that the fuzzer reaches
// the checks of the body behind them. A refusal must be a
// std::invalid_argument; a state that is accepted must finalize, render, go
// through bytes again unchanged and merge with itself both ways (or have the
// merge refused, unchanged).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "common/byte_codec.hpp"
#include "profile/profile_state.hpp"
#include "results/json_report.hpp"

namespace quarn {
namespace {

void expect(bool ok) {
    if (!ok) std::abort();
}

constexpr size_t kHeaderBytes = 20;  // magic, version, length
constexpr size_t kChecksumBytes = 8;

// The bytes with the length field and checksum a writer would have given them.
std::string sealed(std::string bytes) {
    if (bytes.size() < kHeaderBytes + kChecksumBytes) return bytes;
    const uint64_t length = bytes.size();
    for (int i = 0; i < 8; ++i) bytes[12 + i] = static_cast<char>(length >> (8 * i));
    const size_t body = bytes.size() - kChecksumBytes;
    const uint64_t sum = checksum64(bytes.data(), body);
    for (int i = 0; i < 8; ++i) bytes[body + i] = static_cast<char>(sum >> (8 * i));
    return bytes;
}

}  // namespace
}  // namespace quarn

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quarn;
    if (size == 0) return 0;
    std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    if ((data[0] & 1) == 0) bytes = sealed(std::move(bytes));
    ProfileState state;
    try {
        state = ProfileState::from_bytes(bytes);
    } catch (const std::invalid_argument&) {
        return 0;  // a clean refusal
    }
    (void)to_json(state.finalize());
    const std::string again = state.to_bytes();
    expect(ProfileState::from_bytes(again).to_bytes() == again);
    for (const bool union_columns : {false, true}) {
        ProfileState twice = state;
        try {
            twice.merge(state, union_columns);
        } catch (const std::invalid_argument&) {
            expect(twice.to_bytes() == again);  // a refused merge (counts past INT64_MAX) changes nothing
            continue;
        }
        (void)to_json(twice.finalize());
    }
    return 0;
}

// Helpers of the tests of a profile state's bytes: the refusal a blob meets,
// and a changed blob made whole again (its length and checksum).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "common/byte_codec.hpp"
#include "profile/profile_state.hpp"

namespace quarn {
namespace state_bytes {

// The length field and the checksum, made right again after a change.
inline std::string with_checksum(std::string bytes) {
    bytes.resize(bytes.size() - 8);
    const uint64_t length = bytes.size() + 8;
    for (int i = 0; i < 8; ++i) bytes[12 + i] = static_cast<char>(length >> (8 * i));
    const uint64_t sum = checksum64(bytes.data(), bytes.size());
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>(sum >> (8 * i)));
    return bytes;
}

// Why from_bytes refuses the blob; empty when it reads it.
inline std::string refusal(const std::string& bytes) {
    try {
        (void)ProfileState::from_bytes(bytes);
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return "";
}

}  // namespace state_bytes
}  // namespace quarn

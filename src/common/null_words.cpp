/*
 * Tells whether a text stands for a missing value, by two separate tests: is_short_null_token
 * knows fixed tokens of one to four bytes in any ASCII case, while matches_word compares byte for
 * byte with the words gathered through add.
 */
#include "common/null_words.hpp"

#include <cstdint>
#include <cstring>
#include <utility>

namespace quarn {

namespace {

inline uint8_t fold_ascii(uint8_t c) noexcept {
    // Setting bit 0x20 turns 'A' (0x41) into 'a' (0x61); bytes outside A-Z, UTF-8 ones included,
    // must match exactly.
    return (c >= 'A' && c <= 'Z') ? static_cast<uint8_t>(c | 0x20) : c;
}

}  // namespace

bool equals_ignore_case(const char* bytes, size_t length, std::string_view word) noexcept {
    if (length != word.size()) {
        return false;
    }
    for (size_t i = 0; i < length; ++i) {
        if (fold_ascii(static_cast<uint8_t>(bytes[i])) != fold_ascii(static_cast<uint8_t>(word[i]))) {
            return false;
        }
    }
    return true;
}

bool is_short_null_token(const char* bytes, size_t length) noexcept {
    switch (length) {
    case 1:
        return bytes[0] == '?';
    case 2:
        return equals_ignore_case(bytes, length, "na");
    case 3:
        return equals_ignore_case(bytes, length, "nan") || equals_ignore_case(bytes, length, "n/a");
    case 4:
        return equals_ignore_case(bytes, length, "null") ||
               equals_ignore_case(bytes, length, "none") ||
               equals_ignore_case(bytes, length, "#n/a");
    default:
        return false;
    }
}

void NullWords::add(std::string word) {
    // An empty word would make matches_word accept every empty text.
    if (word.empty()) return;
    if (word.size() > longest) longest = word.size();
    words.push_back(std::move(word));
}

bool NullWords::matches_word(const char* bytes, size_t length) const noexcept {
    for (const std::string& word : words) {
        // The size test comes first, so memcmp stays within both texts.
        if (word.size() == length && std::memcmp(word.data(), bytes, length) == 0) return true;
    }
    return false;
}

}  // namespace quarn

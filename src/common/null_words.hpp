// The words that mean "no value": the built-in null tokens and the words a
// caller adds, shared by the delimited-text reader and the Arrow text columns.
//
// Contract: pure functions of the bytes, no locale, ASCII-only case folding.
// None of them throws, allocates, or reads outside [bytes, bytes + length),
// except NullWords::add, which builds the word list before profiling starts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

// Same length and the same bytes, with A-Z matching a-z.
[[nodiscard]] bool equals_ignore_case(const char* bytes, size_t length,
                                      std::string_view word) noexcept;

// The null tokens of length 1 to 4, ignoring ASCII case: "?", "na", "nan",
// "n/a", "null", "none", "#n/a".
[[nodiscard]] bool is_short_null_token(const char* bytes, size_t length) noexcept;

// The field is a missing value: empty, or one of the short null tokens. No trimming.
[[nodiscard]] inline bool is_null_token(const char* bytes, size_t length) noexcept {
    // Fast path: most fields are longer than any null token.
    if (length > 4) {
        return false;
    }
    return length == 0 || is_short_null_token(bytes, length);
}

// The words that mean "no value", as the caller chose them. Built once per
// profile; matching allocates nothing.
struct NullWords {
    bool defaults = true;            // the empty text and the short null tokens above
    std::vector<std::string> words;  // further words, matched exactly (case-sensitive)
    size_t longest = 0;              // length of the longest of `words`

    // Adds a word; the empty word adds nothing (it is a default).
    void add(std::string word);

    // The bytes are a null word: a default one (when `defaults`) or one of `words`.
    [[nodiscard]] bool matches(const char* bytes, size_t length) const noexcept {
        // Fast path: most values are longer than every null word.
        if (length > 4 && length > longest) return false;
        if (defaults && is_null_token(bytes, length)) return true;
        return !words.empty() && matches_word(bytes, length);
    }

    [[nodiscard]] bool matches_word(const char* bytes, size_t length) const noexcept;
};

// A field of delimited text is null when it is empty (an empty field is how
// such files write a missing value, whatever the chosen words) or a null word.
[[nodiscard]] inline bool is_null_field(const char* bytes, size_t length,
                                        const NullWords& null_words) noexcept {
    return length == 0 || null_words.matches(bytes, length);
}

}  // namespace quarn

// Reading options of one delimited text file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/null_words.hpp"

namespace quarn {

struct ProfileOptions {
    uint8_t delimiter = ',';       // byte that separates fields
    uint8_t quote_char = '"';      // byte that opens and closes a quoted field
    uint8_t escape_char = 0;       // escapes the next byte inside quotes; 0: none
    bool has_header = true;        // the first record holds the column names
    std::string null_value;        // an extra null token matched exactly; empty: none
    NullWords null_words;          // the words read as null (the built-in ones by default)
};

// A field of the file is null: empty, one of the null words, or null_value.
[[nodiscard]] inline bool is_null_text(const ProfileOptions& options, std::string_view field) noexcept {
    return is_null_field(field.data(), field.size(), options.null_words) ||
           (!options.null_value.empty() && field == options.null_value);
}

// Checks the byte options in the order delimiter, quote_char, escape_char, then
// the encoding name, and returns the options built from them. Throws
// std::invalid_argument with "<name> must be a byte" for a value outside 0-255
// and with the normalization message for a UTF-16 encoding name. Any other
// encoding name passes and is not kept: the reader takes the file's bytes as
// they are (Python converts other encodings to UTF-8 first). The null words are
// the built-in ones when default_nulls is set, plus null_values.
[[nodiscard]] ProfileOptions make_profile_options(int32_t delimiter, int32_t quote_char,
                                                  int32_t escape_char, const std::string& encoding,
                                                  bool default_nulls = true,
                                                  const std::vector<std::string>& null_values = {});

// A sampled profile needs a positive sample_size. Throws std::invalid_argument
// "sample_size must be positive when is_sampled is True" otherwise; an
// unsampled call ignores sample_size.
void check_sample_size(bool is_sampled, int64_t sample_size);

}  // namespace quarn

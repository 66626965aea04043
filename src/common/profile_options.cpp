/*
 * Turns a caller's plain integers and strings into checked reading options, throwing before any
 * ProfileOptions is returned when a value is unusable. has_header and null_value are not
 * parameters here and keep their struct defaults.
 */
#include "common/profile_options.hpp"

#include <stdexcept>

namespace quarn {

namespace {

uint8_t checked_byte(int32_t value, const char* name) {
    // Read as unsigned so that negative values fail as well.
    if (static_cast<uint32_t>(value) >= 256u) {
        throw std::invalid_argument(std::string(name) + " must be a byte");
    }
    // The check leaves only 0 to 255, so the cast loses nothing; -1 was read as 4294967295 and
    // threw.
    return static_cast<uint8_t>(value);
}

}  // namespace

ProfileOptions make_profile_options(int32_t delimiter, int32_t quote_char, int32_t escape_char,
                                    const std::string& encoding, bool default_nulls,
                                    const std::vector<std::string>& null_values) {
    ProfileOptions options;
    options.delimiter = checked_byte(delimiter, "delimiter");
    options.quote_char = checked_byte(quote_char, "quote_char");
    options.escape_char = checked_byte(escape_char, "escape_char");
    if (encoding == "utf-16" || encoding == "utf-16-le" || encoding == "utf-16-be") {
        throw std::invalid_argument(
            "UTF-16 input must be normalized by CSVAdapter before native profiling");
    }
    options.null_words.defaults = default_nulls;
    // These words work even with the defaults off, since matches tests them separately;
    // is_null_field still takes an empty field as null.
    for (const std::string& word : null_values) options.null_words.add(word);
    return options;
}

void check_sample_size(bool is_sampled, int64_t sample_size) {
    if (is_sampled && sample_size <= 0) {
        throw std::invalid_argument("sample_size must be positive when is_sampled is True");
    }
}

}  // namespace quarn

// Text from the data (column names, format strings) made safe to print on a
// terminal: a control character would otherwise be obeyed by it (an escape
// sequence can retitle the window or rewrite what is shown).
#pragma once

#include <string>
#include <string_view>

namespace quarn {

// `text` with C0 controls and DEL written as \xNN and the UTF-8 forms of the
// C1 controls (U+0080-U+009F) as \u00NN; every other byte is kept.
[[nodiscard]] inline std::string printable_text(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0u;
        if (byte < 0x20 || byte == 0x7f) {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        } else if (byte == 0xc2 && next >= 0x80 && next <= 0x9f) {
            out += "\\u00";
            out += kHex[next >> 4];
            out += kHex[next & 15];
            ++i;
        } else {
            out += static_cast<char>(byte);
        }
    }
    return out;
}

}  // namespace quarn

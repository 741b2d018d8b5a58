// UTF-8 text: decoding one character at a time, so that text of unknown bytes can be checked and escaped.
#pragma once

#include <cstddef>
#include <string_view>

namespace kavolta {

// The character that starts at `text[at]`: its code point and length in
// bytes, or a length of 0 when the bytes there are not UTF-8 (a stray or
// missing continuation byte, an overlong form, a surrogate, beyond U+10FFFF).
struct Utf8Char {
    char32_t code = 0;
    std::size_t length = 0;
};
Utf8Char utf8_char_at(std::string_view text, std::size_t at);

bool is_valid_utf8(std::string_view text);

}  // namespace kavolta

#include "core/utf8.h"

namespace kavolta {

Utf8Char utf8_char_at(std::string_view s, std::size_t i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    char32_t min = 0;
    if (c < 0x80) return Utf8Char{c, 1};
    if ((c & 0xE0) == 0xC0) {
        n = 1, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        n = 2, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        n = 3, min = 0x10000;
    } else {
        return Utf8Char{};
    }
    if (i + n >= s.size()) return Utf8Char{};
    char32_t code = c & (0x3F >> n);
    for (std::size_t k = 1; k <= n; ++k) {
        const unsigned char d = static_cast<unsigned char>(s[i + k]);
        if ((d & 0xC0) != 0x80) return Utf8Char{};
        code = (code << 6) | (d & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return Utf8Char{};
    return Utf8Char{code, n + 1};
}

bool is_valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const Utf8Char c = utf8_char_at(s, i);
        if (c.length == 0) return false;
        i += c.length;
    }
    return true;
}

}  // namespace kavolta

#include "core/text.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace kavolta {

std::string vformat(const char* fmt, std::va_list args) {
    char small[256];
    std::va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (n < 0) return std::string();
    if (static_cast<std::size_t>(n) < sizeof small) return std::string(small, static_cast<std::size_t>(n));
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), fmt, args);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string format(const char* fmt, ...) {
    std::va_list args;
    va_start(args, fmt);
    std::string out = vformat(fmt, args);
    va_end(args);
    return out;
}

bool LineReader::next(std::string& piece) {
    if (!have_line_ || pos_ >= line_.size()) {
        if (!std::getline(in_, line_)) return false;
        if (!in_.eof()) line_.push_back('\n');
        if (line_.empty()) return false;
        pos_ = 0;
        have_line_ = true;
    }
    std::size_t n = std::min(kLineRoom, line_.size() - pos_);
    piece.assign(line_, pos_, n);
    pos_ += n;
    return true;
}

int parse_int(std::string_view text, bool* ok, std::size_t* used) {
    std::size_t i = 0;
    while (i < text.size() && is_space(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    long long value = 0;
    bool any = false;
    while (i < text.size() && is_digit(text[i])) {
        any = true;
        if (value <= static_cast<long long>(INT_MAX) + 1) value = value * 10 + (text[i] - '0');
        ++i;
    }
    if (ok) *ok = any;
    if (used) *used = any ? i : 0;
    if (!any) return 0;
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

double parse_double(std::string_view text) {
    // A plain decimal number (the coordinates of every structure file) is
    // read by from_chars, which rounds as strtod does and needs no copy;
    // everything else (a plus sign, hexadecimal, a failure) by strtod itself.
    std::size_t i = 0;
    while (i < text.size() && is_space(text[i])) ++i;
    const std::size_t start = i;
    if (i < text.size() && text[i] == '-') ++i;
    const bool plain = i < text.size() && (is_digit(text[i]) || text[i] == '.') &&
                       !(i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X'));
    if (plain) {
        double value = 0.0;
        const auto [end, error] = std::from_chars(text.data() + start, text.data() + text.size(), value);
        if (error == std::errc{}) return value;
    }
    // strtod needs a terminated string; fields are short.
    std::string copy(text);
    return std::strtod(copy.c_str(), nullptr);
}

void split_words(std::string_view text, std::string_view* words, int max_words, int& count) {
    count = 0;
    std::size_t i = 0;
    while (count < max_words) {
        while (i < text.size() && is_space(text[i])) ++i;
        if (i >= text.size()) break;
        std::size_t start = i;
        while (i < text.size() && !is_space(text[i])) ++i;
        words[count++] = text.substr(start, i - start);
    }
}

}  // namespace kavolta

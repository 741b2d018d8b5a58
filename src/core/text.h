// Text helpers: printf-style formatting, the line reader that hands out lines
// in pieces of at most 4999 characters, and atoi/atof-style number parsing.
#pragma once

#include <cstdarg>
#include <istream>
#include <string>
#include <string_view>

#include "core/error.h"

namespace kavolta {

// printf-style formatting into a std::string (C formats, default locale).
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string vformat(const char* fmt, std::va_list args);

// Room for 4999 characters per read, as a 5000-byte line buffer gives.
inline constexpr std::size_t kLineRoom = 4999;

// Reads a stream line by line. A line longer than kLineRoom characters (its
// line end included) arrives in pieces, each of at most kLineRoom characters;
// the line end stays on the piece that holds it.
class LineReader {
public:
    explicit LineReader(std::istream& in) : in_(in) {}
    // Next piece into `piece`; false at the end of the stream.
    bool next(std::string& piece);

private:
    std::istream& in_;
    std::string line_;
    std::size_t pos_ = 0;
    bool have_line_ = false;
};

inline bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_alnum(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Decimal integer with the rules of atoi: leading white space, optional sign,
// digits up to the first other character; no digits gives 0. `ok` tells
// whether any digit was read. Values beyond the 32-bit range saturate.
int parse_int(std::string_view text, bool* ok = nullptr, std::size_t* used = nullptr);
// Decimal number with the rules of atof/strtod; nothing readable gives 0.0.
double parse_double(std::string_view text);

// Splits on white space.
void split_words(std::string_view text, std::string_view* words, int max_words, int& count);

}  // namespace kavolta

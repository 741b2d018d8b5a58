// The SHA-256 digest of a file's bytes, as `sha256sum` prints it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kavolta {

// Lower-case hexadecimal, 64 characters.
std::string sha256_hex(std::string_view bytes);

// The digest of a file, read in pieces. An Error naming the file when it
// cannot be read, or when it holds more than `cap` bytes.
std::string sha256_of_file(const std::string& path, std::size_t cap);

}  // namespace kavolta

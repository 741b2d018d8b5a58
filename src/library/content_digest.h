// The SHA-256 digest of a file's bytes, as `sha256sum` prints it.
#pragma once

#include <string>
#include <string_view>

namespace kavolta {

// Lower-case hexadecimal, 64 characters.
std::string sha256_hex(std::string_view bytes);

}  // namespace kavolta

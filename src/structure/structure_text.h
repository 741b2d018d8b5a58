// The text of a structure file: read whole, and inflated first when the file is gzipped.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kavolta {

// The most a structure file may hold (inflated, for a gzipped one). The
// largest entries of the PDB archive hold a few hundred megabytes; a file
// beyond this is refused rather than allowed to take the machine's memory.
inline constexpr std::size_t kMaxStructureBytes = std::size_t{1} << 30;  // 1 GiB

// Whether a file name ends in ".gz".
bool is_gzip_name(std::string_view name);

// The inflated text of a gzip file (one or several members), read with
// gemmi's gzip reader. Errors name the file: data that is not gzip, damaged
// or cut short, or that inflates beyond `cap` bytes: refused once `cap` bytes
// are passed, never inflating the rest, and without keeping what it inflated
// when the file's trailer says it is beyond the cap.
std::string inflate_gzip_file(const std::string& path, std::size_t cap = kMaxStructureBytes);

// The whole text of a structure file, inflated when its name ends in ".gz";
// an Error when it holds more than `cap` bytes.
std::string read_structure_text(const std::string& path, std::size_t cap = kMaxStructureBytes);

}  // namespace kavolta

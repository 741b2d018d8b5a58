// The text of a structure file: read whole, and inflated first when the file is gzipped.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kavolta {

// The most a gzipped structure file may inflate to. The largest entries of the
// PDB archive inflate to a few hundred megabytes; a file that would grow beyond
// this is refused rather than allowed to take the machine's memory.
inline constexpr std::size_t kMaxInflatedBytes = std::size_t{1} << 30;  // 1 GiB

// Whether a file name ends in ".gz".
bool is_gzip_name(std::string_view name);

// The inflated text of gzip data (one or several members). `path` names the
// file in the errors: data that is not gzip, damaged or cut short, or that
// inflates beyond `cap` bytes.
std::string inflate_gzip(std::string_view data, const std::string& path, std::size_t cap = kMaxInflatedBytes);

// The whole text of a structure file, inflated when its name ends in ".gz".
std::string read_structure_text(const std::string& path, std::size_t cap = kMaxInflatedBytes);

}  // namespace kavolta

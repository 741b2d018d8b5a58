// Copies of structure files with every atom moved into the common frame.
#pragma once

#include <string>

#include "site/geometry.h"

namespace kavolta {

inline constexpr const char* PDB_EXT_ALIGN = "_kv_aligned.pdb";
inline constexpr const char* MOL_EXT_ALIGN = "_kv_aligned.mol2";

// The base name of `path` with `extension` replaced by `suffix` (or the
// suffix appended): always a plain file name in the current directory.
std::string aligned_file_name(const std::string& path, const std::string& extension, const std::string& suffix);

// Rewrites the coordinates of ATOM and HETATM lines; every other line is copied.
void align_pdb_file(const std::string& path, const Transfo& t, const Point& center);
// Rewrites the atom lines of every ATOM section; every other line is copied.
void align_mol2_file(const std::string& path, const Transfo& t, const Point& center);

}  // namespace kavolta

// Residue list files: the residues of a site, by chain and number.
#pragma once

#include <string>

#include "structure/protein.h"

namespace kavolta {

// Whether a line of an input list or residue list is passed over: nothing
// read, or a first character that is '#', a line feed or a space.
bool is_skipped_line(const std::string& line);

// Text ends at its first NUL byte, as a C string would.
void cut_at_nul(std::string& line);

// Reads the residue list file `site.residue_file_name` into the listed
// residues of `site` (chain and number; '-' stands for the blank chain).
// For an mmCIF structure (`site.file_name`), a line "[AA] 12" names residue
// 12 of chain "AA", a chain name of several characters.
void read_residue_list(Protein& site);

}  // namespace kavolta

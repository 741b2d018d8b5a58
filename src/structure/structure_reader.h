// Chooses the structure reader by the suffix of a structure file's name.
#pragma once

#include <ostream>
#include <string>

#include "structure/protein.h"

namespace kavolta {

enum class StructureFormat { Pdb, Mol2 };
// The format of a structure file name, or an Error for an unknown suffix.
StructureFormat structure_format(const std::string& file_name);

// Fills every listed residue with the reader of the file's format.
void input_read_protein(Protein& site, std::ostream& log);

}  // namespace kavolta

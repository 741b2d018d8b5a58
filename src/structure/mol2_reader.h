// The MOL2 reader: fills a site's listed residues through the SUBSTRUCTURE and ATOM sections.
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <string_view>

#include "structure/missing_residues.h"
#include "structure/protein.h"

namespace kavolta {

// "ALA45" -> ("ALA", 45). `has_number` is false when no digit follows the name.
void split_substructure_name(std::string_view text, std::string& residue_name, int& number, bool& has_number);

// Fills every listed residue from the MOL2 file `site.file_name`.
// Only the first molecule of a file of several is read. The chains of a file
// are those of its RESIDUE substructures.
void input_read_mol2(Protein& site, std::ostream& log, MissingChains missing = MissingChains::EachResidue);
// The same from MOL2 text already open (an inflated file); `site.file_name`
// names it in messages. The stream must allow seeking back to its start.
void read_mol2_stream(Protein& site, std::istream& in, std::ostream& log,
                      MissingChains missing = MissingChains::EachResidue);

}  // namespace kavolta

// The PDB reader: fills a site's listed residues from the ATOM records of a PDB file.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "structure/protein.h"

namespace kavolta {

// `length` characters of `text` from `start`, or none when the text is empty
// or shorter than start + length.
std::optional<std::string> substr(std::string_view text, std::size_t start, std::size_t length);

struct PdbLine {
    std::string atom_name;
    std::string residue_name;
    char chain = ' ';
    int number = 0;
    Point coord;
    std::string element;
};

// Cuts the fields of one ATOM line. A field whose columns lie beyond the end
// of the line is read as empty (a number as 0).
PdbLine readPDBLine(std::string_view line);

// Fills every listed residue from the PDB file `site.file_name`.
void input_read_pdb(Protein& site, std::ostream& log);

}  // namespace kavolta

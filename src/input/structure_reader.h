// Readers that fill a site's listed residues from a PDB or MOL2 file.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "input/protein.h"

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

// Fill every listed residue from the structure file; errors are thrown as Error.
void input_read_pdb(Protein& site, std::ostream& log);
void input_read_mol2(Protein& site, std::ostream& log);

// Chooses the reader by the suffix of file_name.
void input_read_protein(Protein& site, std::ostream& log);

enum class StructureFormat { Pdb, Mol2 };
// The format of a structure file name, or an Error for an unknown suffix.
StructureFormat structure_format(const std::string& file_name);

// "ALA45" -> ("ALA", 45). `has_number` is false when no digit follows the name.
void split_substructure_name(std::string_view text, std::string& residue_name, int& number, bool& has_number);

}  // namespace kavolta

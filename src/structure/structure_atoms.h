// Every atom record of a structure's first model, with its fields as the file writes them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/geometry.h"

namespace kavolta {

// What the file says a group belongs to (mmCIF `_entity.type` through
// `label_entity_id`); Unknown where the file does not say (PDB, MOL2, an mmCIF
// file without entity records).
enum class EntityType { Unknown, Polymer, NonPolymer, Branched, Water };

// One ATOM or HETATM record (PDB), _atom_site row (mmCIF) or atom line (MOL2).
struct StructureAtom {
    bool hetero = false;       // a HETATM record (every MOL2 atom counts as one)
    std::string atom_name;     // without surrounding blanks
    std::string residue_name;  // without surrounding blanks
    std::string chain;         // " " for the blank chain; may have several characters (mmCIF)
    int number = 0;            // author residue number
    char insertion = ' ';      // insertion code, ' ' for none
    char altloc = ' ';         // alternate location, ' ' for none
    std::string element;       // upper case; from the name when the file gives none (PDB)
    Point coord;
    EntityType entity = EntityType::Unknown;

    bool is_hydrogen() const { return element == "H" || element == "D"; }
};

// The atoms of the first model of a PDB, mmCIF or MOL2 file (gzipped or not), in file order.
std::vector<StructureAtom> read_structure_atoms(const std::string& path);

// The element of a PDB atom line (its line end may be on it), upper case: columns
// 77-78 when they hold a right-justified element (" C", "FE"), else guessed
// from the atom name (columns 13-16), as in files whose last columns carry a
// segment id and a line number instead ("1HPV 186", "1GPDF  6").
std::string pdb_line_element(std::string_view line);

// The ATOM and HETATM records of a PDB text, up to the first ENDMDL.
std::vector<StructureAtom> pdb_text_atoms(const std::string& text);
// The atom lines of the first ATOM section of a MOL2 text (each counts as hetero).
std::vector<StructureAtom> mol2_text_atoms(const std::string& text);

}  // namespace kavolta

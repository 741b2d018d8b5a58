// The mmCIF reader: the _atom_site table of the first model, read through gemmi.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "structure/entry_info.h"
#include "structure/protein.h"
#include "structure/structure_atoms.h"

namespace kavolta {

// The rows of _atom_site of the first model (pdbx_PDB_model_num of the first
// row), in file order, with author chain, number and names, and their entity
// type. A file without _atom_site.group_PDB has its HETATM rows told by the
// entity (non-polymer, branched, water; a modified residue of a polymer) or,
// without entity records, by the residue name. `path` names the file in
// errors: text that is not CIF, or a CIF without _atom_site.
struct MmcifEntry {
    std::vector<StructureAtom> atoms;
    EntryInfo info;  // from the block that holds _atom_site
};
MmcifEntry read_mmcif_entry(const std::string& text, const std::string& path);
std::vector<StructureAtom> read_mmcif_atoms(const std::string& text, const std::string& path);

// Fills every listed residue from the atoms of an mmCIF file already read.
void fill_mmcif_site(Protein& site, const std::vector<StructureAtom>& atoms, std::ostream& log);

// Fills every listed residue from the mmCIF file `site.file_name` (gzipped or
// not): the ATOM rows of the first model, under the rules of the PDB reader,
// so that an entry gives the same site in either format.
void input_read_mmcif(Protein& site, std::ostream& log);

// The mmCIF text with every atom of _atom_site (all models) moved by `move`,
// written anew by gemmi (coordinates with three decimals).
std::string mmcif_with_moved_atoms(const std::string& text, const std::string& path,
                                   const std::function<Point(const Point&)>& move);

}  // namespace kavolta

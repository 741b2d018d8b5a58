// A structure file read once: its text, the atoms of its first model and what it says of itself.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "structure/entry_info.h"
#include "structure/protein.h"
#include "structure/structure_atoms.h"
#include "structure/structure_reader.h"

namespace kavolta {

// Several sites of one file are filled from one reading: the text is inflated
// and parsed once, not once per site.
struct StructureFile {
    std::string path;
    StructureKind kind;
    std::string text;                  // inflated, for a gzipped file
    std::vector<StructureAtom> atoms;  // the first model, in file order
    EntryInfo info;
};

// Reads a PDB, mmCIF or MOL2 file (gzipped or not). Errors name the file: an
// unknown suffix, a file that cannot be read, inflated or parsed.
StructureFile read_structure_file(const std::string& path);
// The same for a file whose kind is known already (a name of any case, as
// structure_kind_any_case gives it).
StructureFile read_structure_file(const std::string& path, StructureKind kind);

// Fills every listed residue of `site` from the file already read, exactly as
// input_read_protein fills them from the file `site.file_name` (which names
// the file in messages) for a site that kavolta-site's rule lists: the atoms
// of any PDB file take their elements as kavolta-site reads them.
void fill_site_residues(Protein& site, const StructureFile& file, std::ostream& log);

}  // namespace kavolta

// The ligand sites of one structure file, made as kavolta-site makes them, with their prepared forms.
#pragma once

#include <string>
#include <vector>

#include "library/library_schema.h"
#include "library/prepared_site.h"
#include "site/ligand_perception.h"
#include "structure/structure_file.h"

namespace kavolta {

struct EntrySite {
    SiteId id;
    LigandCopy ligand;
    std::string residue_list;  // the text kavolta-site writes for this ligand (structure named by its stored path)
    int residue_count = 0;
    PreparedSite prepared;
};

struct EntrySites {
    std::vector<EntrySite> sites;  // in the file order of their ligands
    // Ligands that make no site, one per line ("NAD:A:352: no residue within 6.5 A").
    std::string notes;
};

// Every ligand of the file that makes a site under `rules` (the first copy of
// each name only, with `first_copy`), its site at `cutoff` (the residues with
// a heavy atom within `cutoff` of the ligand), named `entry_name:...`, its
// residue list naming the file `stored_path`. The site and its prepared form
// are what an input list line "PATH ligand:NAME:CHAIN:NUMBER" loads with
// --ligand-cutoff `cutoff`, PATH being `file.path`.
EntrySites entry_sites(const StructureFile& file, const std::string& stored_path, const std::string& entry_name,
                       double cutoff, const LigandRules& rules, bool first_copy);

// The sites of the pockets found in the file's protein (find_pockets), best
// first, the best `most` only when `most` > 0, named `entry_name:POCKET:N`.
// Each site and its prepared form are what an input list line "PATH pocket:N"
// loads with --ligand-cutoff `cutoff`, and its residue list is what
// kavolta-site PATH --pocket N --cutoff `cutoff` writes (naming the file
// `stored_path`). A protein in which pockets are not looked for (a peptide, a
// coarse model with C-alpha atoms only) gives a note and no site, as does a
// pocket with no residue within the cutoff; a protein without pockets gives
// neither.
EntrySites entry_pocket_sites(const StructureFile& file, const std::string& stored_path,
                              const std::string& entry_name, double cutoff, int most);

}  // namespace kavolta

// Sites from detected pockets: the residues lining a pocket, its residue list and the table of a structure's pockets.
#pragma once

#include <string>
#include <vector>

#include "site/ligand_site.h"
#include "site/pocket_finder.h"
#include "structure/structure_atoms.h"

namespace kavolta {

// The site of pocket `number` (from 1) of `pockets`, found in the atoms of
// `structure`: the residues within `cutoff` of its probe points, by the rule
// of a ligand's site. Errors name the file: no pocket at all, a number beyond
// the pockets found. The site may be empty.
LigandSite pocket_site(const std::string& structure, const std::vector<Pocket>& pockets, int number, double cutoff,
                       const std::vector<StructureAtom>& atoms);

// The atoms of a PDB or mmCIF file (an Error for MOL2, which has no ATOM
// records) and the pockets found in them.
struct StructurePockets {
    std::vector<StructureAtom> atoms;
    std::vector<Pocket> pockets;
};
StructurePockets read_structure_pockets(const std::string& structure);

// A pocket's site and the pocket.
struct ChosenPocket {
    LigandSite site;
    Pocket pocket;
    std::size_t count = 0;  // pockets of the structure
};
// Reads `structure`, finds its pockets and gives pocket `number` and its
// site; an Error also when no residue lies within the cutoff.
ChosenPocket find_pocket_site(const std::string& structure, int number, double cutoff);

// The residue list of a pocket's site, as kavolta-site writes it for a ligand
// but with a "# pocket:" line (rank, score, size, centre) for the ligand's.
std::string pocket_list_text(const LigandSite& site, const Pocket& pocket, int number, std::size_t count,
                             const std::string& made_by);

// A residue of a site as the pocket table lists it: "A:45", "-:12" for the blank chain.
std::string site_residue_text(const SiteResidueId& residue);

// The table of a structure's pockets: '#' lines, a header line, then one
// tab-separated line per pocket, best first: rank, score, centre x y z,
// probe points, volume, buriedness, residues within `cutoff` ("A:45,B:12").
std::string pockets_table_text(const std::string& structure, const std::vector<Pocket>& pockets, double cutoff,
                               const std::vector<StructureAtom>& atoms);

}  // namespace kavolta

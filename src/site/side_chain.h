// Rotamer-specific side-chain atoms and the distances d3 and d4.
#pragma once

#include <ostream>
#include <string>

#include "site/alignment.h"
#include "structure/protein.h"

namespace kavolta {

// The name of the rotamer-specific side-chain atom of a residue type.
std::string aa_rot_spe_side_chain_atom(char type);

// Points index_cb of every residue of `copy` at its rotamer-specific atom
// (keeping the old index, with a warning, when the atom is absent). Returns
// the number of residues whose atom was missing. With `recompute_center`
// each centre of mass is computed again from the copy's atoms.
int point_to_rotamer_atoms(Protein& copy, bool recompute_center, std::ostream& log);

// Sets d3 and d4 of the target alignment's score.
Alignment& calculate_d3_d4(const Protein& reference, const Protein& target, const Alignment& reference_alignment,
                           Alignment& target_alignment, std::ostream& log);

}  // namespace kavolta

// Which hetero groups of a structure's first model are ligands, and which are ions, additives, modified residues or glycans.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "structure/structure_atoms.h"

namespace kavolta {

// What a hetero group (a HETATM group other than water) is taken for.
//
// - ModifiedResidue: part of a polymer chain. The file's entity says so
//   (mmCIF `_entity.type` "polymer"); where the file has no entities, a group
//   whose name is a tabulated amino acid or nucleotide (MSE, SEP, ...) and
//   that is bonded (a heavy atom within kBondReach) to the chain.
// - Glycan: a carbohydrate attached to the protein. The entity is
//   "branched"; or a sugar (a tabulated pyranose or ketopyranose: NAG, MAN,
//   ...) bonded to the chain or to another such sugar. A sugar that is not
//   bonded to the protein is a Ligand.
// - Additive: a common crystallisation additive, cryoprotectant, buffer or
//   detergent (is_crystallisation_additive).
// - Ion: one heavy atom (metal and halide ions, lone atoms).
// - NoHeavyAtom: hydrogens only; never a site.
// - Ligand: anything else, covalently bound inhibitors included.
enum class HeteroKind { Ligand, Ion, Additive, ModifiedResidue, Glycan, NoHeavyAtom };

// "ligand", "ion", "additive", "modified residue", "glycan", "no heavy atom".
std::string_view hetero_kind_name(HeteroKind kind);

// Two heavy atoms this close (angstrom) are taken as bonded.
inline constexpr double kBondReach = 2.0;

// One copy of a hetero group: every atom of the first model with this residue
// name, chain, number and insertion code (all alternate locations).
struct LigandCopy {
    std::string name;
    std::string chain;  // " " for the blank chain
    int number = 0;
    char insertion = ' ';
    int heavy_atoms = 0;
    HeteroKind kind = HeteroKind::Ligand;
};

// Every hetero group of the first model other than water, in file order, with
// its kind. Waters are HOH, WAT, DOD, H2O and the groups of a water entity.
std::vector<LigandCopy> ligand_copies(const std::vector<StructureAtom>& atoms);

// Whether a residue name is one of the common crystallisation additives,
// cryoprotectants, buffers and detergents (the list is in docs/library.md).
bool is_crystallisation_additive(std::string_view name);

// Which groups make a site when ligands are gathered without being named
// (a site library, a folder of entries). A group named by the user is taken
// whatever its kind, as long as it has a heavy atom.
inline constexpr int kDefaultMinHeavyAtoms = 6;
struct LigandRules {
    int min_heavy_atoms = kDefaultMinHeavyAtoms;
    bool keep_additives = false;  // additives count as ligands
};
// Ligands and ions, and additives when kept, with at least `min_heavy_atoms` heavy atoms.
bool makes_site(const LigandCopy& copy, const LigandRules& rules);

}  // namespace kavolta

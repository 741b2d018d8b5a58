// Pockets of a protein found from its atoms alone: buried empty grid points, clustered and ranked.
#pragma once

#include <string>
#include <vector>

#include "core/error.h"
#include "core/geometry.h"
#include "structure/structure_atoms.h"

namespace kavolta {

// How pockets are found. A grid of probe points spans the protein; a point is
// a probe point when no protein heavy atom centre lies within `clearance`
// (room for a ligand's heavy atom). A probe point is buried when protein
// closes at least `min_closed` of the kPocketDirections directions within
// `reach`; buried points joined face to face make a pocket, and pockets of at
// least `min_points` points are kept.
inline constexpr int kPocketDirections = 26;  // the grid's neighbour directions: faces, edges, corners
struct PocketOptions {
    double spacing = 1.0;      // angstrom between grid points
    double clearance = 3.0;    // angstrom from every protein heavy atom centre to a probe point
    double atom_radius = 1.8;  // angstrom: a grid point this close to an atom centre closes a direction
    double reach = 10.0;       // angstrom along a direction within which protein closes it
    int min_closed = 19;       // of kPocketDirections
    int min_points = 15;       // probe points of the smallest pocket kept
};

// The protein sizes pocket detection refuses: fewer residues than this is a peptide, not a fold with pockets;
// fewer heavy atoms per residue than this on average is a coarse model (C-alpha atoms only).
inline constexpr int kMinPocketResidues = 30;
inline constexpr double kMinHeavyAtomsPerResidue = 2.0;

struct Pocket {
    // The pocket's points, each weighted by its share of closed directions,
    // summed: its size times its mean buriedness. Pockets rank by it.
    double score = 0.0;
    double buriedness = 0.0;    // the mean share of closed directions, 0 to 1
    Point centre;               // the mean of the points
    std::vector<Point> points;  // the probe points, in grid order
    double volume = 0.0;        // points times the grid cell's volume, cubic angstrom
};

// The pockets of a structure's first model, best first (score, then the
// grid order of the first point: no tie depends on anything but the atoms).
// Only ATOM records and modified residues of the chain count: ligands,
// waters, ions and other HETATM groups are ignored, as are hydrogens and
// alternate locations other than the first. Errors name `structure`: a
// protein of fewer than kMinPocketResidues residues, a coarse model with
// only C-alpha atoms. A protein without pockets gives none.
std::vector<Pocket> find_pockets(const std::string& structure, const std::vector<StructureAtom>& atoms,
                                 const PocketOptions& options = {});

// The word of an input list line that names a site by a detected pocket:
// "pocket:N", N from 1 (read only where ligand sites are asked for).
inline constexpr const char* kPocketWordPrefix = "pocket:";
bool is_pocket_word(const std::string& word);
// N of "pocket:N" or of "N": a whole number from 1, else an Error (kind `kind`) naming `text`.
int parse_pocket_number(const std::string& text, ErrorKind kind);

}  // namespace kavolta

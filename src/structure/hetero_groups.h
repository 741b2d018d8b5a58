// The hetero groups of a structure file (ligands, cofactors, ions; not water), for display.
#pragma once

#include <string>
#include <vector>

#include "core/geometry.h"

namespace kavolta {

struct HeteroAtom {
    std::string name;
    std::string element;  // "C", "Fe", ...; empty when the file does not say
    Point coord;
};

struct HeteroGroup {
    std::string name;  // residue name
    char chain = ' ';
    int number = 0;
    std::vector<HeteroAtom> atoms;
};

// Every non-water hetero group of a structure file, without hydrogens: the
// HETATM records of a PDB file (first model, first alternate location), the
// substructures of a MOL2 file that are not RESIDUE substructures. A format
// without a hetero reader, or a file that cannot be read, gives no group:
// the groups are shown beside the results, never needed for them.
std::vector<HeteroGroup> read_hetero_groups(const std::string& file_name);

}  // namespace kavolta

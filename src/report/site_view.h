// The atoms a report shows for one site: its residues and the hetero groups beside them.
#pragma once

#include <string>
#include <vector>

#include "core/geometry.h"
#include "structure/hetero_groups.h"
#include "structure/protein.h"

namespace kavolta {

struct SiteView {
    std::vector<Residue> residues;     // the listed residues, read as the run read them
    std::vector<HeteroGroup> ligands;  // hetero groups with an atom within kLigandReach of a site atom
};

// How near a hetero group must come to the site to be shown with it (angstrom).
inline constexpr double kLigandReach = 5.0;

// Reads the site of a structure file and residue list again, through the
// same loading as the run, in the file's own coordinates. Throws Error when
// the site cannot be read.
SiteView read_site_view(const std::string& structure, const std::string& residue_list);

// Moves every atom: x -> rotation * x + translation.
void move_site_view(SiteView& view, const Matrix3& rotation, const Point& translation);

}  // namespace kavolta

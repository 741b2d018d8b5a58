// A site as the views show it (report, viewer scripts): its residues and the ligands beside them, in its structure
// file's own coordinates.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/geometry.h"
#include "site/ligand_site.h"
#include "structure/protein.h"

namespace kavolta {

struct ViewAtom {
    std::string name;
    std::string element;  // as viewers spell it: "C", "Fe"; empty when the file does not say
    Point coord;
};

// A hetero group (ligand, cofactor, ion; never water), without hydrogens.
struct ViewLigand {
    std::string name;   // residue name
    std::string chain;  // " " for the blank chain; may have several characters (mmCIF)
    int number = 0;
    char insertion = ' ';
    std::vector<ViewAtom> atoms;
};

struct SiteView {
    std::vector<Residue> residues;    // the site's residues with the atoms the run read
    std::vector<ViewLigand> ligands;  // those with an atom within kLigandReach of a site atom, and the site's own
    std::string ligand;               // the ligand that defines the site ("NAD chain A number 352"), when known
    int ligand_index = -1;            // its place in `ligands`, when known
};

// How near a hetero group must come to the site to be shown with it (angstrom).
inline constexpr double kLigandReach = 5.0;

// The view of a site just read (its residues still where its structure file
// puts them): the site's residues and the hetero groups of its structure file
// beside them. `ligand`, when set, chose the ligand that defines the site (its
// first copy in the file, as the site was made), named `ligand_text`. The
// hetero groups are only shown, never needed: a file whose groups cannot be
// read gives a view without them.
SiteView make_site_view(const Protein& site, const std::optional<LigandChoice>& ligand, const std::string& ligand_text);

// Moves every atom: x -> rotation * x + translation.
void move_site_view(SiteView& view, const Matrix3& rotation, const Point& translation);

}  // namespace kavolta

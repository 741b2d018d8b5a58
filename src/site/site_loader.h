// Loading a site: residue list, structure file, preparation, centre, and the move to the origin.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "structure/protein.h"

namespace kavolta {

// The reference and the targets are loaded alike; only the text of the
// missing-atoms warning tells them apart.
enum class SiteRole { Reference, Target };

struct SiteLoading {
    bool verbose = false;   // the "Read file ..." message on the log
    bool to_origin = true;  // move the site so that its centre lies at the origin
    // Set: a residue-list word "ligand:NAME[:CHAIN[:NUMBER]]" names the site
    // by its ligand, with this cutoff (angstrom). Unset: every word is a file.
    std::optional<double> ligand_cutoff{};
};

// The two words of an input list line: structure file and residue list file.
struct SiteLine {
    std::string structure;
    std::string residue_list;
};
SiteLine parse_site_line(const std::string& line);

// Loads the site of an input list line: read_site, then place_site.
Protein load_site(const SiteLine& line, SiteRole role, const SiteLoading& loading, std::ostream& log);

// The first half of loading, what a site is whatever it is compared with:
// its listed residues (residue list file, or ligand word), their atoms from
// the structure file, prepared, and its centre, all in the file's coordinates.
Protein read_site(const SiteLine& line, const SiteLoading& loading, std::ostream& log);
// The same for a site whose residues are listed already (`file_name` and the
// chain and number of every residue set).
Protein& read_site_atoms(Protein& site, const SiteLoading& loading, std::ostream& log);
// The second half: moves a site that read_site made to the origin (when
// `loading.to_origin`) and prepares its residues again, as a search needs it.
Protein& place_site(Protein& site, SiteRole role, const SiteLoading& loading, std::ostream& log);

// The site centre: the C-alpha positions of the known residues, summed and
// divided by the number of all listed residues.
Point site_center(const Protein& site);
// Moves every residue by minus the site centre (the centre itself is kept).
Protein& protein_to_origin(Protein& site);

}  // namespace kavolta

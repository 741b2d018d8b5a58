// Loading a site: residue list, structure file, preparation, centre, and the move to the origin.
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "site/site_view.h"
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
    bool view = false;  // also the site as the views show it (LoadedSite::view)
};

// The two words of an input list line: structure file and residue list file.
struct SiteLine {
    std::string structure;
    std::string residue_list;
};
SiteLine parse_site_line(const std::string& line);

// Loads the site of an input list line.
Protein load_site(const SiteLine& line, SiteRole role, const SiteLoading& loading, std::ostream& log);

// A loaded site and, when asked for, its view: the site's residues as read,
// before any move, with the ligands beside them.
struct LoadedSite {
    Protein site;
    std::shared_ptr<const SiteView> view;
};
LoadedSite load_site_and_view(const SiteLine& line, SiteRole role, const SiteLoading& loading, std::ostream& log);

// The view of a site loaded again from its files, as a run loaded it (for
// records read back, which do not carry their sites), or nothing when the
// site cannot be loaded any more.
std::shared_ptr<const SiteView> read_site_view(const SiteLine& line, std::optional<double> ligand_cutoff);

// The site centre: the C-alpha positions of the known residues, summed and
// divided by the number of all listed residues.
Point site_center(const Protein& site);
// Moves every residue by minus the site centre (the centre itself is kept).
Protein& protein_to_origin(Protein& site);

}  // namespace kavolta

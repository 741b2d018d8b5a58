// Loading a site: residue list, structure file, preparation, centre, and the move to the origin.
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "site/site_view.h"
#include "structure/missing_residues.h"
#include "structure/pdb_reader.h"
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
    // How a plain PDB or MOL2 file reports listed residues it lacks (mmCIF and
    // gzipped files always say a chain they lack once).
    MissingChains plain_files = MissingChains::EachResidue;
};

// The two words of an input list line: structure file and residue list file.
struct SiteLine {
    std::string structure;
    std::string residue_list;
};
SiteLine parse_site_line(const std::string& line);

// Loads the site of an input list line: read_prepared_site, then place_site.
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

// The two steps of loading. A prepared site (in its file's coordinates) can
// be stored and placed later, with the same doubles as loading it anew.
//
// Reads the listed residues (or a ligand's site), fills them from the
// structure file and prepares them: CA and CB, centres of mass, site centre.
Protein read_prepared_site(const SiteLine& line, const SiteLoading& loading, std::ostream& log);
// The same for a site whose residues are listed already (chain and number,
// `file_name` set): their atoms read from the structure file, then prepared.
// A site that kavolta-site's rule listed (a ligand's, a pocket's) reads its
// atoms as that rule saw them: `pdb_elements` PdbElements::ColumnsOrName.
Protein& read_listed_site(Protein& site, std::ostream& log, MissingChains plain_files = MissingChains::EachResidue,
                          PdbElements pdb_elements = PdbElements::Columns);
// The preparation of a site whose residues hold their atoms: residue_prepare
// on each, then the site centre.
Protein& prepare_filled_site(Protein& site, std::ostream& log);
// The "Read file" message (verbose), the move to the origin (to_origin),
// residue_prepare again and the missing-atoms warning.
Protein& place_site(Protein& site, SiteRole role, const SiteLoading& loading, std::ostream& log);

// The site centre: the C-alpha positions of the known residues, summed and
// divided by the number of all listed residues.
Point site_center(const Protein& site);
// Moves every residue by minus the site centre (the centre itself is kept).
Protein& protein_to_origin(Protein& site);

}  // namespace kavolta

// The sites of a matrix: read from an input list or a site library, labelled, and loaded once each.
#pragma once

#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "library/site_library.h"
#include "matrix/matrix_settings.h"
#include "screen/site_content.h"
#include "screen/target_scoring.h"

namespace kavolta {

// A site of the matrix as its source names it.
struct MatrixSiteListing {
    int index = 0;          // from 1, in the source's order
    long long line = 0;     // its input list line (0 for a site of a library)
    std::string structure;  // the structure file as listed (a library site: its entry's path as stored)
    std::string site;       // the residue list file or "ligand:..." word (a library site: its id)
    std::string label;      // unique within the matrix
    bool from_library = false;
    // What the site is made from: a library site's entry digest as listed; a
    // site of an input list's files once it is loaded.
    SiteContent content;
};

// The sites of an input list, in order. A line's third word, when there is
// one, is its site's label; otherwise the label is the structure file's name
// and the residue list's (or the ligand word), without their folders,
// joined by ':'. A label met before gets "#<index>" added, so that labels
// stay unique.
std::vector<MatrixSiteListing> read_list_sites(std::istream& in);
// The sites of a library that `filter` chooses, in library order, labelled by their ids.
std::vector<MatrixSiteListing> read_library_sites(const SiteLibrary& library, const SiteFilter& filter);

// A site loaded for the matrix: both the reference of its row (with its
// fingerprint) and the target of its column.
struct MatrixSite {
    MatrixSiteListing listing;
    std::optional<ReferenceSite> loaded;   // none when the site failed to load (or was read back from a file)
    std::shared_ptr<const SiteView> view;  // the site as the views show it, when they were asked for
    int residue_count = 0;
    std::optional<ErrorKind> failure;
    std::string error;  // the exact error text of a failed site
    std::string log;    // what loading wrote on the log, when it was collected

    bool ok() const { return !failure.has_value(); }
};

// Whether each site loaded, by index - 1.
std::vector<bool> usable_sites(const std::vector<MatrixSite>& sites);

// Loads a site as a screen loads a target (a site of a library from its
// prepared form, never from its file), with its view when `view`, and its
// fingerprint as a reference. A site that cannot be loaded is returned failed.
MatrixSite load_matrix_site(const MatrixSiteListing& listing, const RunSettings& search, const SiteLibrary* library,
                            bool view, std::ostream& log);

}  // namespace kavolta

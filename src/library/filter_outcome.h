// Why a site library's filter kept no site: each name that matches nothing (with the name it differs from only in
// case), and a summary when nothing at all is kept, so that an empty answer is never a silent one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "library/site_library.h"

namespace kavolta {

// How the caller's users name the two filters (kavolta: --library-ligand and
// --library-entry; kavolta-db and kavolta-matrix: --ligand and --entry).
struct FilterNames {
    std::string ligands = "--ligand";
    std::string entries = "--entry";
};

struct FilterOutcome {
    std::int64_t library_sites = 0;  // every site of the library
    std::int64_t kept = 0;           // the sites the filter keeps
    // One "WARNING:\t...\n" line per name that keeps no site, then, when the
    // filter keeps nothing, one that says so with the library's count.
    std::string warnings;
};

// Counts the library's sites with and without the filter and explains the
// names that keep none. `consequence` ends the summary line ("nothing is
// screened"). Costs one count per name given, and nothing beyond two counts
// when every name keeps a site.
FilterOutcome filter_outcome(const SiteLibrary& library, const SiteFilter& filter, const FilterNames& names,
                             const std::string& consequence);

}  // namespace kavolta

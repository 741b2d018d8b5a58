// The alignment search: global grid search, local refinement and the driver.
#pragma once

#include <ostream>
#include <vector>

#include "search/explore.h"
#include "search/search_options.h"
#include "site/alignment.h"
#include "structure/protein.h"

namespace kavolta {

// Keeps the best `kept.size()` grid positions by d1, sorted, in `kept`.
std::vector<Alignment>& align_n_passes(const Map& reference_map, const Protein& target, std::vector<Alignment>& kept,
                                       const Explore& e, const SearchOptions& options = {});
// Replaces `solution` by the best strictly better position on the refinement grid.
Alignment& align_optimize(const Map& reference_map, const Protein& target, Alignment& solution,
                          const Explore& refinement, const SearchOptions& options = {});
// What the alignment of one target searches. A default-constructed
// SearchSettings is the default search.
struct SearchSettings {
    Explore explore;       // the grid of the global search
    int nb_passes = 3;     // positions kept by the global search, each refined
    bool verbose = false;  // progress messages on the log
    SearchOptions options;
};

// Aligns a target onto the reference: global search, refinement of the kept
// positions, and the best one scored (d3, d4 included).
Alignment align(const Protein& reference, const Protein& target, const Alignment& reference_alignment,
                const SearchSettings& settings, std::ostream& log);

}  // namespace kavolta

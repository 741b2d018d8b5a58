// The search exactly as the design describes it step by step: every grid
// candidate restores a working copy of the target, moves its three points per
// residue, recomputes the whole fingerprint with the 80 cone tests per residue
// and compares it with the reference. It is slow; it exists to prove that the
// search in src/align gives the same doubles.
#pragma once

#include <vector>

#include "site/alignment.h"
#include "search/explore.h"
#include "structure/protein.h"

namespace kavolta::reference {

// The one triangle whose cone holds p by the 80 literal tests (cross product
// of the two points, then the dot product), or -1 when none or several do.
int literal_locate(const Point& p);

// Fills a.map and a.score for a.transfo.
void evaluate_candidate(const Map& reference_map, const Protein& target, Protein& work, Alignment& a);

std::vector<Alignment>& align_n_passes(const Map& reference_map, const Protein& target, std::vector<Alignment>& kept,
                                       const Explore& e);
Alignment& align_optimize(const Map& reference_map, const Protein& target, Alignment& solution,
                          const Explore& refinement);
// The whole driver without its log: global search, refinement, choice, d3 and d4.
Alignment& align(const Protein& reference, const Protein& target, const Alignment& reference_alignment,
                 Alignment& result, const Explore& e, int nb_passes);

}  // namespace kavolta::reference

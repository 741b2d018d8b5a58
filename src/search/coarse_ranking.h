// The prefilter's second stage: the descriptor's best sites re-ranked by a coarse search of the fingerprint.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "search/explore.h"
#include "site/fingerprint.h"
#include "site/site_descriptor.h"
#include "structure/protein.h"

namespace kavolta {

// A coarse version of the default grid: 7 angles per axis instead of 17
// (60 degree steps over the same range), translations of -2, 0 and +2
// angstrom instead of 1 angstrom steps; no refinement. Measured against the
// full search on real sites (docs/prefilter-recall.md): finer grids agree
// little better for several times the time.
Explore coarse_grid();

// The second stage: the descriptor keeps `widen` times the K sites asked for
// (rounded up, at most all of them), and a coarse search of each against the
// query ranks them; the best K are kept.
struct CoarseStage {
    double widen = 4;
    Explore grid = coarse_grid();

    // The sites the descriptor keeps for the coarse search when `keep` of
    // `total` are asked for.
    std::size_t pool(std::size_t keep, std::size_t total) const;
};

// What a ranking compares the sites with: the query's descriptor and its
// fingerprint with the site centre at the origin (as the search computes it).
struct PrefilterQuery {
    SiteDescriptor descriptor{};
    Map map;
};
// The query of a site as loaded: `at_origin` when its residues have already
// been moved so that its centre is at the origin (a placed site).
PrefilterQuery prefilter_query(const Protein& site, bool at_origin);

// 1 - d1 of the best position of `grid` for `site` (placed: its centre at
// the origin) against the query's fingerprint: the search's own fingerprint,
// grid and score, without refinement. The same doubles however the search is
// run (threads, vector width).
double coarse_similarity(const Map& query_map, const Protein& site, const Explore& grid);

// The coarse stage's ranking: `first` (a descriptor ranking, best first) with
// `similarity[i]` the coarse similarity of `first[i]`, ordered by similarity
// (ties by position, the earlier first) and cut to `keep`. Each site keeps its
// descriptor score and rank; its score and rank become the coarse stage's.
std::vector<RankedSite> rerank_coarse(std::vector<RankedSite> first, std::span<const double> similarity,
                                      std::size_t keep);

}  // namespace kavolta

// The prefilter's second stage: the descriptor's best sites re-ranked by a coarse search of the fingerprint.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "search/explore.h"
#include "search/predicted_d1.h"
#include "search/triplet_fingerprint.h"
#include "site/fingerprint.h"
#include "site/site_descriptor.h"
#include "structure/protein.h"

namespace kavolta {

// The prefilter's cascade, every parameter in one place: the descriptor
// keeps `widen` times the K sites asked for (rounded up, at most all of
// them), and a coarse search of each against the query ranks them; the best
// K are kept. The defaults are the production choice: a coarse version of
// the default grid, 7 angles per axis instead of 17 (60 degree steps over
// the same range), translations of -2, 0 and +2 angstrom instead of 1
// angstrom steps, no refinement. Measured against the full search on real
// sites (docs/prefilter-recall.md): finer grids agree little better for
// several times the time.
struct CoarseStage {
    double widen = 4;                // first stage: the descriptor keeps widen * K
    int angle_steps = 6;             // steps per axis over the full turn (angle_steps + 1 angles)
    int translations = 3;            // values per axis
    double translation_range = 4.0;  // angstrom from the lowest translation to the highest
    // The best grid position refined as the search refines its own (one
    // step of the grid either side, finer steps). Without it the stage can
    // skip, exactly, the sites that cannot enter the kept set.
    bool refine = false;

    // The search grid of the coarse stage.
    Explore grid() const;
    // The sites the descriptor keeps for the coarse search when `keep` of
    // `total` are asked for.
    std::size_t pool(std::size_t keep, std::size_t total) const;
};

// The grid of a default CoarseStage.
Explore coarse_grid();

// What a ranking compares the sites with: the query's descriptor, its
// fingerprint with the site centre at the origin (as the search computes it)
// and the features the predicted d1 and the triplet ranking read.
struct PrefilterQuery {
    SiteDescriptor descriptor{};
    Map map;
    PredictionFeatures features{};
    TripletFingerprint triplets{};
};
// The query of a site as loaded: `at_origin` when its residues have already
// been moved so that its centre is at the origin (a placed site).
PrefilterQuery prefilter_query(const Protein& site, bool at_origin);

// 1 - d1 of the best position of `grid` for `site` (placed: its centre at
// the origin) against the query's fingerprint: the search's own fingerprint,
// grid and score, without refinement. The same doubles however the search is
// run (threads, vector width).
double coarse_similarity(const Map& query_map, const Protein& site, const Explore& grid);
// The similarity of `stage` (its grid, refined when it says so).
double coarse_similarity(const Map& query_map, const Protein& site, const CoarseStage& stage);
// coarse_similarity when it is at least `floor`, with the same doubles;
// nothing when it is proven below `floor` (by the search's own bounds, so
// that most positions of such a site are never scored). Only for a stage
// without refinement (refining could raise a similarity above the floor).
std::optional<double> coarse_similarity_from(const Map& query_map, const Protein& site, const Explore& grid,
                                             double floor);

// A site of the coarse stage's pool: loaded for it (`owned`, not yet placed:
// the worker that searches it places it as a screen places a target), or one
// the caller holds placed (`held`).
struct PoolSite {
    std::optional<Protein> owned;
    const Protein* held = nullptr;
};
// The pool's sites one at a time, in pool order (never two calls at once).
using PoolLoader = std::function<PoolSite(std::size_t index)>;

// The coarse stage of the cascade: each site of `pool` (a descriptor
// ranking, best first) given by `load` and searched against `query` on
// `stage`'s grid, on `threads` workers, and the best `keep` kept as
// rerank_coarse keeps them. Without refinement a site whose similarity is
// proven below the K-th best found so far is never searched to the end: it
// cannot be kept whatever the order the workers take the sites in, so the
// result is rerank_coarse of every similarity, with the same doubles, for
// every thread count.
std::vector<RankedSite> coarse_stage(const PrefilterQuery& query, std::vector<RankedSite> pool, std::size_t keep,
                                     const CoarseStage& stage, int threads, const PoolLoader& load);

// The coarse stage's ranking: `first` (a descriptor ranking, best first) with
// `similarity[i]` the coarse similarity of `first[i]`, ordered by similarity
// (ties by position, the earlier first) and cut to `keep`. Each site keeps its
// descriptor score and rank; its score and rank become the coarse stage's.
std::vector<RankedSite> rerank_coarse(std::vector<RankedSite> first, std::span<const double> similarity,
                                      std::size_t keep);

}  // namespace kavolta

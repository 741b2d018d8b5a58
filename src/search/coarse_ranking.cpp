#include "search/coarse_ranking.h"

#include <algorithm>
#include <cmath>

#include "core/error.h"
#include "core/null_stream.h"
#include "search/search.h"
#include "site/site_loader.h"

namespace kavolta {

Explore CoarseStage::grid() const {
    Explore e;
    e.nrot = angle_steps;
    e.ntrans = translations;
    e.itrans = translation_range;
    return explore_update_steps(e);
}

Explore coarse_grid() { return CoarseStage{}.grid(); }

std::size_t CoarseStage::pool(std::size_t keep, std::size_t total) const {
    const double wanted = std::ceil(widen * static_cast<double>(keep) - 1e-9);
    return std::min(total, std::max(keep, static_cast<std::size_t>(std::max(wanted, 0.0))));
}

PrefilterQuery prefilter_query(const Protein& site, bool at_origin) {
    PrefilterQuery query;
    query.descriptor = site_descriptor(site);
    NullStream silent;
    if (at_origin) {
        query.map = map_compute(site, silent);
    } else {
        Protein moved = site;
        query.map = map_compute(protein_to_origin(moved), silent);
    }
    return query;
}

double coarse_similarity(const Map& query_map, const Protein& site, const Explore& grid) {
    std::vector<Alignment> best(1);
    align_n_passes(query_map, site, best, grid);
    return 1.0 - best[0].score.d1;
}

double coarse_similarity(const Map& query_map, const Protein& site, const CoarseStage& stage) {
    const Explore grid = stage.grid();
    if (!stage.refine) return coarse_similarity(query_map, site, grid);
    std::vector<Alignment> best(1);
    align_n_passes(query_map, site, best, grid);
    if (best[0].score.d1 != 0.0) align_optimize(query_map, site, best[0], explore_refinement(grid));
    return 1.0 - best[0].score.d1;
}

std::optional<double> coarse_similarity_from(const Map& query_map, const Protein& site, const Explore& grid,
                                             double floor) {
    // A similarity of at least `floor` is a d1 of at most 1 - floor, give
    // or take the rounding of the subtraction (below 1e-15): the search looks
    // for a d1 below a limit a margin above that, or below 1 (where the
    // straightforward search starts) when that is lower.
    const double limit = std::min(1.0, (1.0 - floor) + 1e-9);
    std::vector<Alignment> best(1);
    best[0].score.d1 = limit;
    align_n_passes(query_map, site, best, grid);
    // Nothing below 1: the straightforward search keeps its start, d1 = 1.
    const double d1 = best[0].score.d1;
    if (d1 >= limit && limit < 1.0) return std::nullopt;
    const double similarity = 1.0 - d1;
    if (similarity < floor) return std::nullopt;
    return similarity;
}

std::vector<RankedSite> rerank_coarse(std::vector<RankedSite> first, std::span<const double> similarity,
                                      std::size_t keep) {
    if (similarity.size() != first.size())
        throw Error("ERROR:\tThe coarse ranking was given " + std::to_string(similarity.size()) +
                    " similarities for " + std::to_string(first.size()) + " sites.\n");
    std::vector<std::size_t> order(first.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Best similarity first, then library order: a total order, so the kept
    // set does not depend on how the sort treats equal elements.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return similarity[a] != similarity[b] ? similarity[a] > similarity[b] : first[a].position < first[b].position;
    });
    std::vector<RankedSite> kept;
    kept.reserve(std::min(keep, order.size()));
    for (std::size_t i = 0; i < order.size() && i < keep; ++i) {
        RankedSite r = first[order[i]];
        r.score = static_cast<float>(similarity[order[i]]);
        r.rank = i + 1;
        kept.push_back(r);
    }
    return kept;
}

}  // namespace kavolta

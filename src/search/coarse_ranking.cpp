#include "search/coarse_ranking.h"

#include <algorithm>
#include <cmath>

#include "core/error.h"
#include "core/null_stream.h"
#include "search/search.h"
#include "site/site_loader.h"

namespace kavolta {

Explore coarse_grid() {
    Explore e;
    e.nrot = 6;
    e.ntrans = 3;
    return explore_update_steps(e);
}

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

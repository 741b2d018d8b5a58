#include "library/library_prefilter.h"

#include <map>

#include "core/null_stream.h"
#include "site/site_loader.h"

namespace kavolta {

LibraryRanking rank_library(const SiteLibrary& library, const SiteFilter& filter, const PrefilterQuery& query,
                            const KeepCount& keep, const CoarseStage* coarse) {
    const std::vector<SiteDescriptor> descriptors = library.descriptors(filter);
    LibraryRanking ranking;
    ranking.ranked = descriptors.size();
    const std::size_t k = keep.of(descriptors.size());
    ranking.kept = rank_sites(query.descriptor, descriptors, coarse ? coarse->pool(k, descriptors.size()) : k);
    if (!coarse) return ranking;
    ranking.coarse = true;
    // The pool is found in one walk of the library; each site is then loaded
    // and placed as a screen places it, and searched on the coarse grid.
    const std::vector<LibrarySite> pool = kept_sites(library, filter, ranking);
    std::vector<double> similarity(pool.size());
    NullStream silent;
    SiteLoading loading;
    for (std::size_t i = 0; i < pool.size(); ++i) {
        PreparedSite prepared = library.load(pool[i].id.text());
        place_site(prepared.site, SiteRole::Target, loading, silent);
        similarity[i] = coarse_similarity(query.map, prepared.site, coarse->grid);
    }
    ranking.kept = rerank_coarse(std::move(ranking.kept), similarity, k);
    return ranking;
}

std::vector<LibrarySite> kept_sites(const SiteLibrary& library, const SiteFilter& filter,
                                    const LibraryRanking& ranking) {
    std::vector<LibrarySite> sites(ranking.kept.size());
    std::map<std::size_t, std::size_t> by_position;  // library position -> place in the ranking
    for (std::size_t i = 0; i < ranking.kept.size(); ++i) by_position.emplace(ranking.kept[i].position, i);
    auto next = by_position.begin();
    std::size_t position = 0;
    library.for_each_site(filter, [&](const LibrarySite& site) {
        if (next == by_position.end()) return false;
        if (next->first == position) sites[(next++)->second] = site;
        ++position;
        return next != by_position.end();
    });
    return sites;
}

}  // namespace kavolta

/*
 * Takes a pool of sites by descriptor rank, scores each one against the query's map on the coarse
 * grid, and lets those scores decide which k stay.
 */
#include "reference/straightforward_cascade.h"

#include <sstream>

#include "site/site_loader.h"

namespace kavolta::reference {

LibraryRanking rank_library_cascade(const SiteLibrary& library, const SiteFilter& filter, const PrefilterQuery& query,
                                    const KeepCount& keep, const CoarseStage& stage) {
    const std::vector<SiteDescriptor> descriptors = library.descriptors(filter);
    LibraryRanking ranking;
    ranking.ranked = descriptors.size();
    ranking.coarse = true;
    const std::size_t k = keep.of(descriptors.size());
    // For now kept holds the whole pool, since kept_sites reads it from the ranking; the cut to k
    // comes with the rerank.
    ranking.kept = rank_sites(query.descriptor, descriptors, stage.pool(k, descriptors.size()));
    const std::vector<LibrarySite> pool = kept_sites(library, filter, ranking);
    std::vector<double> similarity;
    for (const LibrarySite& site : pool) {
        PreparedSite prepared = library.load(site.id.text());
        std::ostringstream log;
        place_site(prepared.site, SiteRole::Target, SiteLoading{}, log);
        // One value per pool site, in pool order: rerank_coarse receives bare numbers, so skipping
        // a site would shift the later ones.
        similarity.push_back(coarse_similarity(query.map, prepared.site, stage));
    }
    ranking.kept = rerank_coarse(std::move(ranking.kept), similarity, k);
    return ranking;
}

}  // namespace kavolta::reference

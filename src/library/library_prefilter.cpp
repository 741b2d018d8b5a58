#include "library/library_prefilter.h"

#include <map>

namespace kavolta {

LibraryRanking rank_library(const SiteLibrary& library, const SiteFilter& filter, const SiteDescriptor& query,
                            const KeepCount& keep) {
    const std::vector<SiteDescriptor> descriptors = library.descriptors(filter);
    LibraryRanking ranking;
    ranking.ranked = descriptors.size();
    ranking.kept = rank_sites(query, descriptors, keep.of(descriptors.size()));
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

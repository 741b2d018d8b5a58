#include "library/library_prefilter.h"

namespace kavolta {

LibraryRanking rank_library(const SiteLibrary& library, const SiteFilter& filter, const SiteDescriptor& query,
                            const KeepCount& keep) {
    const std::vector<SiteDescriptor> descriptors = library.descriptors(filter);
    LibraryRanking ranking;
    ranking.ranked = descriptors.size();
    ranking.kept = rank_sites(query, descriptors, keep.of(descriptors.size()));
    return ranking;
}

}  // namespace kavolta

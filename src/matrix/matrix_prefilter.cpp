#include "matrix/matrix_prefilter.h"

#include <algorithm>

#include "core/error.h"
#include "core/text.h"

namespace kavolta {

KeptPairs::KeptPairs(std::span<const SiteDescriptor> descriptors, const std::vector<bool>& usable,
                     const KeepCount& keep)
    : partners_(usable.size()) {
    std::vector<int> sites;  // the indices of the sites that loaded, ascending
    std::vector<SiteDescriptor> ranked;
    for (std::size_t i = 0; i < usable.size(); ++i) {
        if (!usable[i]) continue;
        sites.push_back(static_cast<int>(i) + 1);
        ranked.push_back(descriptors[i]);
    }
    if (sites.empty()) return;
    nearest_ = keep.of(sites.size() - 1);
    for (std::size_t p = 0; p < sites.size(); ++p) {
        // The best K + 1 of all the sites hold the best K others whether or
        // not the site itself is among them (it is unless its descriptor is
        // empty or others are equal to it).
        std::size_t rank = 0;
        for (const RankedSite& r : rank_sites(ranked[p], ranked, nearest_ + 1)) {
            if (r.position == p) continue;
            if (++rank > nearest_) break;
            const PrefilterPlace place{static_cast<double>(r.score), static_cast<long long>(rank), std::nullopt};
            partners_[static_cast<std::size_t>(sites[p] - 1)].push_back({sites[r.position], place});
            partners_[static_cast<std::size_t>(sites[r.position] - 1)].push_back({sites[p], place});
        }
    }
    // Each partner once, by index, with the better of its two ranks.
    for (std::vector<KeptPartner>& list : partners_) {
        std::sort(list.begin(), list.end(), [](const KeptPartner& a, const KeptPartner& b) {
            return a.site != b.site ? a.site < b.site : a.place.rank < b.place.rank;
        });
        list.erase(std::unique(list.begin(), list.end(),
                               [](const KeptPartner& a, const KeptPartner& b) { return a.site == b.site; }),
                   list.end());
        pairs_ += static_cast<long long>(list.size());
    }
}

std::vector<SiteDescriptor> matrix_descriptors(const std::vector<MatrixSite>& sites, const SiteLibrary* library,
                                               const SiteFilter& filter) {
    if (library != nullptr) {
        std::vector<SiteDescriptor> stored = library->descriptors(filter);
        if (stored.size() != sites.size())
            throw Error(format("ERROR:\tThe site library %s changed while it was read: it holds %zu sites for the "
                               "matrix's %zu.\n",
                               library->path().c_str(), stored.size(), sites.size()),
                        ErrorKind::InputList);
        return stored;
    }
    std::vector<SiteDescriptor> computed(sites.size(), SiteDescriptor{});
    for (std::size_t i = 0; i < sites.size(); ++i)
        if (sites[i].loaded) computed[i] = site_descriptor(sites[i].loaded->site);
    return computed;
}

}  // namespace kavolta

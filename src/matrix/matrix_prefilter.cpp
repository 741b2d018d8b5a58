#include "matrix/matrix_prefilter.h"

#include <algorithm>

#include "core/error.h"
#include "core/text.h"

namespace kavolta {

const CoarseStage* matrix_stage(const MatrixSettings& settings) {
    return prefilter_stage(settings.prefilter_ranking.value_or(kDefaultPrefilterRanking));
}

KeptPairs::KeptPairs(std::span<const SiteDescriptor> descriptors, const std::vector<bool>& usable,
                     const KeepCount& keep, const MatrixCascade& cascade)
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
    const CoarseStage* stage = cascade.stage;
    // The sites each one is compared with first: its K nearest by
    // descriptor, or the cascade's pool of them.
    const std::size_t first = stage ? stage->pool(nearest_, sites.size() - 1) : nearest_;
    // A site of the matrix as the coarse stage searches it.
    auto site_of = [&](std::size_t p) -> const Protein& {
        return (*cascade.sites)[static_cast<std::size_t>(sites[p] - 1)].loaded->site;
    };
    std::vector<PredictionFeatures> features;
    std::vector<TripletRankingFeatures> triplets;
    for (std::size_t p = 0; p < sites.size(); ++p) {
        if (cascade.ranking == PrefilterRanking::Predicted)
            features.push_back(placed_prediction_features(site_of(p), cascade.placed));
        if (cascade.ranking == PrefilterRanking::Triplets)
            triplets.push_back(placed_triplet_ranking_features(site_of(p), cascade.placed));
    }
    auto ranked_by = [&](std::size_t p) {
        if (cascade.ranking == PrefilterRanking::Predicted) return rank_by_predicted_d1(features[p], features, first + 1);
        if (cascade.ranking == PrefilterRanking::Triplets) return rank_by_triplets(triplets[p], triplets, first + 1);
        return rank_sites(ranked[p], ranked, first + 1);
    };
    for (std::size_t p = 0; p < sites.size(); ++p) {
        // The best first + 1 of all the sites hold the best others whether
        // or not the site itself is among them (it is unless its descriptor
        // is empty or others are equal to it).
        std::vector<RankedSite> nearest;
        for (const RankedSite& r : ranked_by(p)) {
            if (r.position == p) continue;
            if (nearest.size() == first) break;
            nearest.push_back(RankedSite{r.position, r.score, nearest.size() + 1, r.score, nearest.size() + 1});
        }
        if (stage) {
            const PrefilterQuery query = prefilter_query(site_of(p), cascade.placed);
            const std::vector<RankedSite> pool = nearest;
            nearest = coarse_stage(query, pool, nearest_, *stage, cascade.threads, [&](std::size_t i) {
                const Protein& site = site_of(pool[i].position);
                return cascade.placed ? PoolSite{std::nullopt, &site} : PoolSite{site, nullptr};
            });
        }
        for (const RankedSite& r : nearest) {
            PrefilterPlace place{static_cast<double>(r.score), static_cast<long long>(r.rank), std::nullopt};
            if (stage)
                place.descriptor = PrefilterPlace::Stage{static_cast<double>(r.descriptor_score),
                                                         static_cast<long long>(r.descriptor_rank)};
            partners_[static_cast<std::size_t>(sites[p] - 1)].push_back({sites[r.position], place});
            partners_[static_cast<std::size_t>(sites[r.position] - 1)].push_back({sites[p], place});
        }
    }
    // Each partner once, by index, with the better of its two ranks (then
    // the higher score and the better descriptor rank: under the cascade the
    // two directions' places differ).
    for (std::vector<KeptPartner>& list : partners_) {
        std::sort(list.begin(), list.end(), [](const KeptPartner& a, const KeptPartner& b) {
            if (a.site != b.site) return a.site < b.site;
            if (a.place.rank != b.place.rank) return a.place.rank < b.place.rank;
            if (a.place.score != b.place.score) return a.place.score > b.place.score;
            const long long da = a.place.descriptor ? a.place.descriptor->rank : 0;
            const long long db = b.place.descriptor ? b.place.descriptor->rank : 0;
            return da < db;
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

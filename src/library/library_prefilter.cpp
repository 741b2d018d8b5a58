#include "library/library_prefilter.h"

#include <map>

#include "search/triplet_ranking.h"

namespace kavolta {

std::optional<PrefilterRanking> parse_prefilter_ranking(const std::string& text) {
    if (text == "descriptor") return PrefilterRanking::Descriptor;
    if (text == "cascade") return PrefilterRanking::Cascade;
    if (text == "predicted") return PrefilterRanking::Predicted;
    if (text == "triplets") return PrefilterRanking::Triplets;
    return std::nullopt;
}

const char* prefilter_ranking_name(PrefilterRanking ranking) {
    switch (ranking) {
        case PrefilterRanking::Descriptor: return "descriptor";
        case PrefilterRanking::Cascade: return "cascade";
        case PrefilterRanking::Predicted: return "predicted";
        case PrefilterRanking::Triplets: return "triplets";
    }
    return "descriptor";
}

bool run_line_names_ranking(PrefilterRanking ranking) {
    return ranking == PrefilterRanking::Predicted || ranking == PrefilterRanking::Triplets;
}

const CoarseStage* prefilter_stage(PrefilterRanking ranking) {
    static const CoarseStage stage;
    return ranking == PrefilterRanking::Cascade ? &stage : nullptr;
}

LibraryRanking rank_library(const SiteLibrary& library, const SiteFilter& filter, const PrefilterQuery& query,
                            const KeepCount& keep, const CoarseStage* coarse, int threads) {
    const std::vector<SiteDescriptor> descriptors = library.descriptors(filter);
    LibraryRanking ranking;
    ranking.ranked = descriptors.size();
    const std::size_t k = keep.of(descriptors.size());
    ranking.kept = rank_sites(query.descriptor, descriptors, coarse ? coarse->pool(k, descriptors.size()) : k);
    if (!coarse) return ranking;
    ranking.coarse = true;
    // The pool is found in one walk of the library; each site is then loaded
    // (one at a time: the library's one connection) and searched by the
    // coarse stage's workers.
    const std::vector<LibrarySite> pool = kept_sites(library, filter, ranking);
    ranking.kept = coarse_stage(query, std::move(ranking.kept), k, *coarse, threads, [&](std::size_t i) {
        return PoolSite{library.load(pool[i].id.text()).site, nullptr};
    });
    return ranking;
}

LibraryRanking rank_library(const SiteLibrary& library, const SiteFilter& filter, const PrefilterQuery& query,
                            const KeepCount& keep, PrefilterRanking ranking, int threads) {
    std::vector<double> predicted;
    if (ranking == PrefilterRanking::Predicted) {
        library.for_each_prediction(filter, [&](const PredictionFeatures& site) {
            predicted.push_back(predicted_d1(query.features, site));
        });
    } else if (ranking == PrefilterRanking::Triplets) {
        const TripletRankingFeatures reference{query.features, query.triplets};
        library.for_each_triplet_features(filter, [&](const TripletRankingFeatures& site) {
            predicted.push_back(triplet_ranking_score(reference, site));
        });
    } else {
        return rank_library(library, filter, query, keep, prefilter_stage(ranking), threads);
    }
    LibraryRanking out;
    out.ranked = predicted.size();
    out.kept = rank_by_prediction(predicted, keep.of(predicted.size()));
    return out;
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

#include "search/triplet_ranking.h"

#include "search/lowest_first.h"
#include "site/site_loader.h"

namespace kavolta {

TripletRankingFeatures triplet_ranking_features(const Protein& site, const Map& map) {
    return TripletRankingFeatures{prediction_features(site, map), triplet_fingerprint(site)};
}

TripletRankingFeatures placed_triplet_ranking_features(const Protein& site, bool at_origin) {
    if (at_origin) return {placed_prediction_features(site, true), triplet_fingerprint(site)};
    Protein moved = site;
    protein_to_origin(moved);
    return {placed_prediction_features(moved, true), triplet_fingerprint(moved)};
}

double triplet_ranking_score(const TripletRankingFeatures& query, const TripletRankingFeatures& site) {
    return predicted_d1(query.prediction, site.prediction) - kTripletWeight * triplet_tanimoto(query.triplets, site.triplets);
}

std::vector<RankedSite> rank_by_triplets(const TripletRankingFeatures& query, std::span<const TripletRankingFeatures> sites,
                                         std::size_t keep) {
    return keep_lowest(sites.size(), keep, [&](std::size_t i) { return triplet_ranking_score(query, sites[i]); });
}

}  // namespace kavolta

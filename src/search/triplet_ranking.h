// A prefilter ranking that adds residue-triplet fingerprints to the predicted d1: keeps more of the search's hits.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "search/predicted_d1.h"
#include "search/triplet_fingerprint.h"

namespace kavolta {

// What the ranking reads of a site: the predicted d1's features and the triplet fingerprint. All are computed
// from the prepared site and its fingerprint, so a library can store them or make them from its stored sites.
struct TripletRankingFeatures {
    PredictionFeatures prediction{};
    TripletFingerprint triplets{};
};
// The features of a placed site and its fingerprint (map_compute of the placed site).
TripletRankingFeatures triplet_ranking_features(const Protein& site, const Map& map);
// The features of a site as a screen places it (see placed_prediction_features): `at_origin` when its residues have
// already been moved so that its centre is at the origin, otherwise those of a copy moved there.
TripletRankingFeatures placed_triplet_ranking_features(const Protein& site, bool at_origin);

// How much a shared triplet counts against the predicted d1: fixed, chosen on one half of the queries of the
// prefilter's test bed and checked on the other (docs/prefilter-recall.md).
inline constexpr double kTripletWeight = 0.5;

// The predicted d1 minus kTripletWeight times the triplet fingerprints' Tanimoto similarity: lower is more alike.
// One fixed order of operations: the same pair gives the same double anywhere.
double triplet_ranking_score(const TripletRankingFeatures& query, const TripletRankingFeatures& site);

// The `keep` sites with the lowest score, best first (RankedSite::score is 1 - the score; descriptor_score and
// descriptor_rank stay 0); equal scores are ranked by position, the earlier first.
std::vector<RankedSite> rank_by_triplets(const TripletRankingFeatures& query, std::span<const TripletRankingFeatures> sites,
                                         std::size_t keep);

}  // namespace kavolta

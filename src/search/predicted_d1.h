// A size-aware prefilter ranking: the full search's d1 predicted from cheap site features, without superposing.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "site/fingerprint.h"
#include "site/site_descriptor.h"
#include "structure/protein.h"

namespace kavolta {

// Generalised Tanimoto of two vectors of counts of the same length: sum of minima over sum of maxima, 0 when both
// are empty; one fixed order of operations.
float count_tanimoto(std::span<const float> a, std::span<const float> b);

// Pairs of residues by their classes (residue_class, unordered) and the distance of their centres of mass,
// in 2 angstrom bins up to 16 and one bin beyond: 7 x 7 x 9 counts (only the upper triangle of the classes is
// used). A residue whose centre is unknown (listed, but absent from its entry) makes no pair.
inline constexpr int kPairDistanceBins = 9;
inline constexpr std::size_t kClassPairSize = kResidueClasses * kResidueClasses * kPairDistanceBins;
using ClassPairHistogram = std::array<float, kClassPairSize>;
ClassPairHistogram class_pair_histogram(const Protein& site);

// What the prediction reads of a site: its descriptor, its class-pair histogram and the number of fingerprint
// triangles it occupies (the search's d1 is a share of occupied triangles, so it depends strongly on both
// sites' sizes: a small site cannot match much of a big one, and big sites overlap more by chance).
struct PredictionFeatures {
    SiteDescriptor shells{};
    ClassPairHistogram pairs{};
    int occupied = 0;
};
// The features of a site and its fingerprint (map_compute of the placed site).
PredictionFeatures prediction_features(const Protein& site, const Map& map);
// The features of a site as a screen places it: `at_origin` when its residues have already been moved so that its
// centre is at the origin, otherwise a copy is moved there first (the fingerprint is that of the placed site).
PredictionFeatures placed_prediction_features(const Protein& site, bool at_origin);

// The d1 that the full search (default grid) is predicted to find between the query and a site: a linear model
// of both Tanimoto similarities (descriptor, class pairs), the ratio of occupied triangles, their logarithms and
// products, fitted by least squares on real ligand sites (docs/prefilter-recall.md). Lower is more alike. One
// fixed order of operations: the same pair gives the same double anywhere.
double predicted_d1(const PredictionFeatures& query, const PredictionFeatures& site);

// The `keep` sites with the lowest predicted d1, best first (RankedSite::score is 1 - the predicted d1;
// descriptor_score and descriptor_rank stay 0); equal predictions are ranked by position, the earlier first.
std::vector<RankedSite> rank_by_predicted_d1(const PredictionFeatures& query, std::span<const PredictionFeatures> sites,
                                             std::size_t keep);
// The same ranking of sites whose predictions are already made (`predicted[i]` the predicted d1 of the site at
// position i), so that a caller can predict while it reads each site and hold 8 bytes a site instead of its features.
std::vector<RankedSite> rank_by_prediction(std::span<const double> predicted, std::size_t keep);

}  // namespace kavolta

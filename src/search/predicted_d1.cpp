/*
 * Turns a site into features that need no superposing, feeds two sets of them to a fixed linear
 * model and ranks sites by the result. Features come from the residues and from the fingerprint
 * map, so the site has to be placed before its map is computed. Each site's features are made once
 * and can then be compared with many others. Both ranking functions end in the same cut, so they
 * order equal predictions alike.
 */
#include "search/predicted_d1.h"

#include <algorithm>
#include <cmath>

#include "core/geometry.h"
#include "search/lowest_first.h"
#include "core/null_stream.h"
#include "site/site_loader.h"

namespace kavolta {

namespace {

// The model's weights, fitted on the ligand sites of the prefilter's test bed (90 queries x 165 sites; the
// pocket sites of the same entries were left out of the fit and measure it).
struct Weights {
    double shells = 0.0873, pairs = -0.5302, occupied_ratio = -0.0752, log_site = 0.0947, log_query = 0.1638,
           log_site_squared = 0.0133, log_site_query = -0.0611, shells_log_site = -0.0754, pairs_log_site = 0.1096,
           intercept = 0.4278;
};
constexpr Weights kWeights{};

}  // namespace

// For example {2, 0} against {1, 3} shares 1 of 5, which gives 0.2.
float count_tanimoto(std::span<const float> a, std::span<const float> b) {
    float shared = 0, either = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        shared += std::min(a[i], b[i]);
        either += std::max(a[i], b[i]);
    }
    return either > 0 ? shared / either : 0.0f;
}

ClassPairHistogram class_pair_histogram(const Protein& site) {
    ClassPairHistogram h{};
    const std::vector<Residue>& rs = site.residues;
    for (std::size_t i = 0; i < rs.size(); ++i)
        for (std::size_t k = i + 1; k < rs.size(); ++k) {
            const double d = point_distance(rs[i].center_of_mass, rs[k].center_of_mass);
            // Negated so that a NaN distance is skipped as well, before the cast to int below,
            // which is undefined for NaN.
            if (!(d >= 0)) continue;  // an unknown centre
            // 5.0 angstrom falls in bin 2; 16 and beyond fall in bin 8.
            const int bin = std::min(kPairDistanceBins - 1, static_cast<int>(d / 2.0));
            int x = residue_class(rs[i].type), y = residue_class(rs[k].type);
            if (x > y) std::swap(x, y);
            // With 7 classes and 9 bins, classes 1 and 3 in bin 2 count at (1 * 7 + 3) * 9 + 2 =
            // 92.
            h[static_cast<std::size_t>((x * kResidueClasses + y) * kPairDistanceBins + bin)] += 1.0f;
        }
    return h;
}

PredictionFeatures prediction_features(const Protein& site, const Map& map) {
    PredictionFeatures f;
    f.shells = site_descriptor(site);
    f.pairs = class_pair_histogram(site);
    for (const MapEntry& e : map.entries) f.occupied += e.occupied == 1;
    return f;
}

// Not symmetric: the site's logarithm has terms that the query's lacks, so swapping the arguments
// changes the prediction.
double predicted_d1(const PredictionFeatures& query, const PredictionFeatures& site) {
    const double shells = count_tanimoto(query.shells, site.shells);
    const double pairs = count_tanimoto(query.pairs, site.pairs);
    const double small = std::min(query.occupied, site.occupied), big = std::max(query.occupied, site.occupied);
    const double ratio = big > 0 ? small / big : 0.0;
    // Counts below 1 are raised to 1, so an empty site gives a logarithm of 0 instead of minus
    // infinity.
    const double lq = std::log(std::max(1, query.occupied)), lt = std::log(std::max(1, site.occupied));
    const Weights& w = kWeights;
    // The sum is not clamped: with both similarities 1 and one occupied triangle each, it is about
    // -0.09.
    return w.shells * shells + w.pairs * pairs + w.occupied_ratio * ratio + w.log_site * lt + w.log_query * lq +
           w.log_site_squared * lt * lt + w.log_site_query * lt * lq + w.shells_log_site * shells * lt +
           w.pairs_log_site * pairs * lt + w.intercept;
}

PredictionFeatures placed_prediction_features(const Protein& site, bool at_origin) {
    NullStream silent;
    if (at_origin) return prediction_features(site, map_compute(site, silent));
    // The move changes its argument, so it works on a copy and the caller's site keeps its
    // coordinates.
    Protein moved = site;
    protein_to_origin(moved);
    return prediction_features(moved, map_compute(moved, silent));
}

std::vector<RankedSite> rank_by_predicted_d1(const PredictionFeatures& query, std::span<const PredictionFeatures> sites,
                                             std::size_t keep) {
    std::vector<double> predicted(sites.size());
    for (std::size_t i = 0; i < sites.size(); ++i) predicted[i] = predicted_d1(query, sites[i]);
    return rank_by_prediction(predicted, keep);
}

std::vector<RankedSite> rank_by_prediction(std::span<const double> predicted, std::size_t keep) {
    // A `keep` larger than the number of predictions returns them all.
    return keep_lowest(predicted.size(), keep, [&](std::size_t i) { return predicted[i]; });
}

}  // namespace kavolta

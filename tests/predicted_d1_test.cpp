// The size-aware prefilter ranking: its features do not change when a site is turned and moved, and the kept set is
// the exact top K of a plain sort of the predicted d1, ties by position, on real sites.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "search/predicted_d1.h"
#include "search/stored_prediction.h"
#include "site/site_loader.h"
#include "support.h"

namespace {

using kavolta::PredictionFeatures;

kavolta::Protein load(const std::string& structure, const std::string& sites) {
    std::ostringstream log;
    return kavolta::load_site({kavolta::test::data_path("structures/" + structure), kavolta::test::data_path("sites/" + sites)},
                              kavolta::SiteRole::Target, kavolta::SiteLoading{}, log);
}

kavolta::Map fingerprint(const kavolta::Protein& site) {
    std::ostringstream log;
    return kavolta::map_compute(site, log);
}

PredictionFeatures features(const kavolta::Protein& site) { return kavolta::prediction_features(site, fingerprint(site)); }

TEST(PredictedD1, FeaturesDoNotChangeWhenTheSiteIsTurnedAndMoved) {
    const kavolta::Protein site = load("1ldn_A.pdb", "1ldn_A_NAD_A352.txt");
    const PredictionFeatures f = features(site);
    const int n = site.residue_count();
    EXPECT_EQ(std::accumulate(f.pairs.begin(), f.pairs.end(), 0.0f), static_cast<float>(n * (n - 1) / 2));
    EXPECT_GT(f.occupied, 0);
    kavolta::Protein moved = site;
    const kavolta::Transfo t = kavolta::Transfo::from(kavolta::Angle{0.3, -1.1, 2.0}, kavolta::Point{5, -7, 12});
    for (kavolta::Residue& r : moved.residues) kavolta::residue_transform(r, t);
    moved.center = kavolta::transfo_apply(t, site.center);
    // (the fingerprint is always the placed site's, as a screen computes it)
    const PredictionFeatures g = kavolta::prediction_features(moved, fingerprint(site));
    EXPECT_EQ(g.shells, f.shells);
    EXPECT_EQ(g.pairs, f.pairs);
    EXPECT_EQ(kavolta::predicted_d1(f, g), kavolta::predicted_d1(f, f));
}

TEST(PredictedD1, KeepsTheExactTopKOfAPlainSortWithTiesByPosition) {
    const std::vector<std::pair<std::string, std::string>> files = {
        {"1ldn_A.pdb", "1ldn_A_NAD_A352.txt"}, {"2hhb.pdb", "2hhb_HEM_A1.txt"},   {"5mdh_A.pdb", "5mdh_A_NAD_A334.txt"},
        {"2hhb.pdb", "2hhb_HEM_B1.txt"},       {"1emd_A.pdb", "1emd_A_NAD_A314.txt"}, {"5dt0.pdb", "5dt0_SKE_A401.txt"},
        {"1o6z_A.pdb", "1o6z_A_NAD_A3001.txt"},
    };
    std::vector<PredictionFeatures> library;
    for (const auto& [structure, sites] : files) library.push_back(features(load(structure, sites)));
    // copies make equal predictions: the earlier must come first
    const PredictionFeatures third = library[2], fifth = library[4];
    library.push_back(third);
    library.insert(library.begin() + 1, fifth);
    const PredictionFeatures query = library[0];
    std::vector<std::size_t> plain(library.size());
    std::iota(plain.begin(), plain.end(), 0);
    std::stable_sort(plain.begin(), plain.end(), [&](std::size_t a, std::size_t b) {
        return kavolta::predicted_d1(query, library[a]) < kavolta::predicted_d1(query, library[b]);
    });
    for (std::size_t keep : {std::size_t{1}, std::size_t{4}, library.size(), library.size() + 3}) {
        const std::vector<kavolta::RankedSite> kept = kavolta::rank_by_predicted_d1(query, library, keep);
        ASSERT_EQ(kept.size(), std::min(keep, library.size()));
        for (std::size_t i = 0; i < kept.size(); ++i) {
            EXPECT_EQ(kept[i].position, plain[i]) << "keep " << keep << ", rank " << i + 1;
            EXPECT_EQ(kept[i].rank, i + 1);
            EXPECT_EQ(kept[i].score, static_cast<float>(1.0 - kavolta::predicted_d1(query, library[plain[i]])));
        }
    }
    // The query itself is predicted closest, before the haem sites of another fold.
    EXPECT_EQ(kavolta::rank_by_predicted_d1(query, library, 1)[0].position, 0u);
}

// The stored form gives back the computed features exactly, in its narrow form and (counts of 65536 and more) its
// wide one; anything else decodes to nothing, so that a ranking never reads damaged features.
TEST(PredictedD1, StoredFeaturesDecodeToTheComputedOnesAndDamageToNothing) {
    const PredictionFeatures site = features(load("2hhb.pdb", "2hhb_HEM_A1.txt"));
    PredictionFeatures crowded = site;  // more pairs than two bytes hold
    crowded.pairs[(1 * kavolta::kResidueClasses + 3) * kavolta::kPairDistanceBins + 2] = 70000.0f;
    for (const PredictionFeatures& f : {site, crowded}) {
        const std::string bytes = kavolta::encode_prediction(f);
        const std::optional<PredictionFeatures> back = kavolta::decode_prediction(bytes, f.shells);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->shells, f.shells);
        EXPECT_EQ(back->pairs, f.pairs);
        EXPECT_EQ(back->occupied, f.occupied);
        EXPECT_EQ(kavolta::predicted_d1(*back, site), kavolta::predicted_d1(f, site));
    }
    EXPECT_EQ(kavolta::encode_prediction(site).size(), 8 + 2 * kavolta::kStoredPairCounts);
    EXPECT_EQ(kavolta::encode_prediction(crowded).size(), 8 + 4 * kavolta::kStoredPairCounts);
    const std::string good = kavolta::encode_prediction(site);
    std::string other_magic = good;
    other_magic[3] = '3';
    std::string wide_magic = good;  // a narrow body called wide: the length is wrong
    wide_magic[3] = '4';
    for (const std::string& bad : {std::string(), good.substr(0, good.size() - 1), good + '\0', other_magic,
                                   wide_magic, kavolta::encode_descriptor(site.shells)})
        EXPECT_FALSE(kavolta::decode_prediction(bad, site.shells)) << bad.size();
}

}  // namespace

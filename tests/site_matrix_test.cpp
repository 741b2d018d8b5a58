// The symmetric E-value of a site matrix and the tree clustered on it: the smaller E-value of the two directions,
// a pair not searched counted as E = N - 1, and the threshold read as an E-value.
#include <gtest/gtest.h>

#include <cmath>

#include "matrix/site_matrix.h"

namespace {

using kavolta::ClusterDistance;
using kavolta::PairResult;
using kavolta::SiteMatrix;

PairResult pair(int reference, int target, double d1, double e) {
    PairResult p;
    p.pair.reference = reference;
    p.pair.target = target;
    p.result.score.d1 = d1;
    p.result.significance = kavolta::Significance{e / 3.0, e};
    return p;
}

// Four sites, E-values counting the 3 others. Sites 1 and 2 are significant one way only; 3 and 4 only as a
// pair searched one way; site 4 was not searched against 1 or 2 (a prefilter's absent pairs).
TEST(SiteMatrix, EValuesAreSymmetricAndTheTreeCutsThemAsEValues) {
    SiteMatrix m(4, 3);
    for (const PairResult& p : {pair(1, 2, 0.50, 1e-5), pair(2, 1, 0.55, 0.5), pair(1, 3, 0.40, 2.0),
                                pair(3, 1, 0.45, 2.5), pair(2, 3, 0.45, 1.5), pair(3, 2, 0.40, 3.0),
                                pair(3, 4, 0.58, 0.05)})
        m.add(p);
    EXPECT_EQ(m.symmetric_evalue(1, 2), 1e-5);
    EXPECT_EQ(m.symmetric_evalue(2, 1), 1e-5);
    EXPECT_EQ(m.symmetric_evalue(3, 4), 0.05) << "the one direction searched";
    EXPECT_EQ(m.symmetric_evalue(1, 4), std::nullopt);
    EXPECT_EQ(m.symmetric_evalue(2, 2), 0.0);
    EXPECT_EQ(m.missing_evalue(), 3.0);

    const std::vector<bool> usable(4, true);
    // On d1, sites 1 to 3 are within 0.6 of each other and join; site 4 stays apart (its absent pairs count 1).
    const kavolta::MatrixTree d1 = kavolta::cluster_sites(m, usable, 0.6);
    EXPECT_EQ(d1.clusters, 2);
    // On E-values at 0.1: {1, 2} and {3, 4}, joined at ln(1 + E); the two groups meet at the mean of their four
    // pairs' ln(1 + E), the absent ones at ln(1 + 3).
    const kavolta::MatrixTree e = kavolta::cluster_sites(m, usable, 0.1, ClusterDistance::Evalue);
    EXPECT_EQ(e.clusters, 2);
    EXPECT_EQ(e.cluster[0], e.cluster[1]);
    EXPECT_EQ(e.cluster[2], e.cluster[3]);
    EXPECT_NE(e.cluster[0], e.cluster[2]);
    ASSERT_EQ(e.merges.size(), 3u);
    EXPECT_EQ(e.merges[0].height, std::log1p(1e-5));
    EXPECT_EQ(e.merges[1].height, std::log1p(0.05));
    EXPECT_DOUBLE_EQ(e.merges[2].height, (std::log1p(2.0) + std::log1p(1.5) + 2 * std::log1p(3.0)) / 4);
    // A threshold of E = 0.05 is strictly below the pair {3, 4}: it stays apart.
    EXPECT_EQ(kavolta::cluster_sites(m, usable, 0.05, ClusterDistance::Evalue).clusters, 3);
}

}  // namespace

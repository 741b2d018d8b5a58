// The triplet prefilter ranking: the fingerprint holds exactly the triplets a plain enumeration finds, a part of a
// site holds a part of its triplets, the similarity counts bits as a plain bit set does, and the kept set is the
// exact top K of a plain sort, ties by position, on real sites.
#include <gtest/gtest.h>

#include <algorithm>
#include <bitset>
#include <cmath>
#include <numeric>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "search/stored_triplets.h"
#include "search/triplet_ranking.h"
#include "site/site_descriptor.h"
#include "site/site_loader.h"
#include "support.h"

namespace {

using kavolta::TripletFingerprint;
using kavolta::TripletRankingFeatures;

kavolta::Protein load(const std::string& structure, const std::string& sites) {
    std::ostringstream log;
    return kavolta::load_site({kavolta::test::data_path("structures/" + structure), kavolta::test::data_path("sites/" + sites)},
                              kavolta::SiteRole::Target, kavolta::SiteLoading{}, log);
}

TripletRankingFeatures features(const kavolta::Protein& site) {
    std::ostringstream log;
    return kavolta::triplet_ranking_features(site, kavolta::map_compute(site, log));
}

std::bitset<kavolta::kTripletBits> bits_of(const TripletFingerprint& f) {
    std::bitset<kavolta::kTripletBits> b;
    for (std::size_t i = 0; i < kavolta::kTripletBits; ++i) b[i] = (f[i / 64] >> (i % 64)) & 1;
    return b;
}

// Every triple of residues with alpha carbons, every side measured, each corner named by its class and the bin of
// the side opposite, in the order the residues come.
std::bitset<kavolta::kTripletBits> plain_fingerprint(const kavolta::Protein& site) {
    std::vector<const kavolta::Residue*> rs;
    for (const kavolta::Residue& r : site.residues)
        if (r.index_ca >= 0) rs.push_back(&r);
    auto ca = [](const kavolta::Residue* r) { return r->atoms[static_cast<std::size_t>(r->index_ca)].coord; };
    auto distance = [&](std::size_t a, std::size_t b) {
        const kavolta::Point p = ca(rs[a]), q = ca(rs[b]);
        return std::sqrt((p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y) + (p.z - q.z) * (p.z - q.z));
    };
    auto corner = [&](std::size_t r, double opposite) {
        const int bin = opposite >= 10.0 ? 5 : static_cast<int>(std::floor(opposite / 2.0));
        return kavolta::residue_class(rs[r]->type) * 6 + bin;
    };
    std::bitset<kavolta::kTripletBits> b;
    for (std::size_t i = 0; i < rs.size(); ++i)
        for (std::size_t j = i + 1; j < rs.size(); ++j)
            for (std::size_t k = j + 1; k < rs.size(); ++k) {
                const double ij = distance(i, j), ik = distance(i, k), jk = distance(j, k);
                if (std::max({ij, ik, jk}) > 12.0) continue;
                b[kavolta::triplet_bit(corner(i, jk), corner(j, ik), corner(k, ij))] = true;
            }
    return b;
}

TEST(TripletFingerprint, HoldsTheTripletsOfAPlainEnumerationWhateverTheCornersOrder) {
    for (const auto& [structure, sites] : {std::pair{"1ldn_A.pdb", "1ldn_A_NAD_A352.txt"}, std::pair{"2hhb.pdb", "2hhb_HEM_A1.txt"}}) {
        const kavolta::Protein site = load(structure, sites);
        const std::bitset<kavolta::kTripletBits> f = bits_of(kavolta::triplet_fingerprint(site));
        EXPECT_EQ(f, plain_fingerprint(site)) << sites;
        EXPECT_GT(f.count(), 100u) << sites;
    }
    EXPECT_EQ(kavolta::triplet_bit(3, 17, 40), kavolta::triplet_bit(40, 3, 17));
    EXPECT_EQ(kavolta::triplet_bit(3, 17, 40), kavolta::triplet_bit(17, 40, 3));
    EXPECT_LT(kavolta::triplet_bit(41, 41, 41), kavolta::kTripletBits);
}

TEST(TripletFingerprint, APartOfASiteHoldsAPartOfItsTripletsAndTheSimilarityCountsBits) {
    const kavolta::Protein site = load("1ldn_A.pdb", "1ldn_A_NAD_A352.txt");
    kavolta::Protein part = site;
    part.residues.resize(site.residues.size() / 2);
    const TripletFingerprint whole = kavolta::triplet_fingerprint(site), half = kavolta::triplet_fingerprint(part);
    const std::bitset<kavolta::kTripletBits> w = bits_of(whole), h = bits_of(half);
    EXPECT_EQ((w & h), h);
    EXPECT_LT(h.count(), w.count());
    const TripletFingerprint other = kavolta::triplet_fingerprint(load("2hhb.pdb", "2hhb_HEM_A1.txt"));
    const std::bitset<kavolta::kTripletBits> o = bits_of(other);
    EXPECT_EQ(kavolta::triplet_tanimoto(whole, half), static_cast<double>(h.count()) / static_cast<double>(w.count()));
    EXPECT_EQ(kavolta::triplet_tanimoto(whole, other),
              static_cast<double>((w & o).count()) / static_cast<double>((w | o).count()));
    EXPECT_EQ(kavolta::triplet_tanimoto(whole, whole), 1.0);
    EXPECT_EQ(kavolta::triplet_tanimoto(TripletFingerprint{}, TripletFingerprint{}), 0.0);
}

TEST(TripletRanking, KeepsTheExactTopKOfAPlainSortWithTiesByPosition) {
    const std::vector<std::pair<std::string, std::string>> files = {
        {"1ldn_A.pdb", "1ldn_A_NAD_A352.txt"}, {"2hhb.pdb", "2hhb_HEM_A1.txt"},   {"5mdh_A.pdb", "5mdh_A_NAD_A334.txt"},
        {"2hhb.pdb", "2hhb_HEM_B1.txt"},       {"1emd_A.pdb", "1emd_A_NAD_A314.txt"}, {"5dt0.pdb", "5dt0_SKE_A401.txt"},
        {"1o6z_A.pdb", "1o6z_A_NAD_A3001.txt"},
    };
    std::vector<TripletRankingFeatures> library;
    for (const auto& [structure, sites] : files) library.push_back(features(load(structure, sites)));
    // copies make equal scores: the earlier must come first
    const TripletRankingFeatures third = library[2], fifth = library[4];
    library.push_back(third);
    library.insert(library.begin() + 1, fifth);
    const TripletRankingFeatures query = library[0];
    auto score = [&](std::size_t i) {
        return kavolta::predicted_d1(query.prediction, library[i].prediction) -
               0.5 * kavolta::triplet_tanimoto(query.triplets, library[i].triplets);
    };
    std::vector<std::size_t> plain(library.size());
    std::iota(plain.begin(), plain.end(), 0);
    std::stable_sort(plain.begin(), plain.end(), [&](std::size_t a, std::size_t b) { return score(a) < score(b); });
    for (std::size_t keep : {std::size_t{1}, std::size_t{4}, library.size(), library.size() + 3}) {
        const std::vector<kavolta::RankedSite> kept = kavolta::rank_by_triplets(query, library, keep);
        ASSERT_EQ(kept.size(), std::min(keep, library.size()));
        for (std::size_t i = 0; i < kept.size(); ++i) {
            EXPECT_EQ(kept[i].position, plain[i]) << "keep " << keep << ", rank " << i + 1;
            EXPECT_EQ(kept[i].rank, i + 1);
            EXPECT_EQ(kept[i].score, static_cast<float>(1.0 - score(plain[i])));
        }
    }
    // The query itself comes first, and the other lactate and malate dehydrogenase NAD sites before the haem sites.
    const std::vector<kavolta::RankedSite> all = kavolta::rank_by_triplets(query, library, library.size());
    EXPECT_EQ(all[0].position, 0u);
    auto rank_of = [&](std::size_t position) {
        return std::find_if(all.begin(), all.end(), [&](const kavolta::RankedSite& r) { return r.position == position; })->rank;
    };
    for (std::size_t nad : {1, 3, 5, 7, 8})
        for (std::size_t haem : {2, 4}) EXPECT_LT(rank_of(nad), rank_of(haem)) << nad << " " << haem;
}

// The stored form is the fingerprint's bits in order (bit i in byte i / 8 at place i % 8) and gives it back
// exactly; bytes of another length decode to nothing, so that a ranking never reads a damaged fingerprint.
TEST(TripletFingerprint, StoredFormIsItsBitsInOrderAndDamageDecodesToNothing) {
    const TripletFingerprint f = kavolta::triplet_fingerprint(load("2hhb.pdb", "2hhb_HEM_A1.txt"));
    const std::string bytes = kavolta::encode_triplets(f);
    ASSERT_EQ(bytes.size(), kavolta::kTripletBits / 8);
    const std::bitset<kavolta::kTripletBits> bits = bits_of(f);
    ASSERT_GT(bits.count(), 0u);
    for (std::size_t i = 0; i < kavolta::kTripletBits; ++i)
        ASSERT_EQ((static_cast<unsigned char>(bytes[i / 8]) >> (i % 8)) & 1u, bits[i] ? 1u : 0u) << i;
    EXPECT_EQ(kavolta::decode_triplets(bytes), f);
    for (const std::string& bad : {std::string(), bytes.substr(0, bytes.size() - 1), bytes + '\0'})
        EXPECT_FALSE(kavolta::decode_triplets(bad)) << bad.size();
}

}  // namespace

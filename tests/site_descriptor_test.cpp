// The prefilter's descriptor and ranking: the descriptor does not change when a site is turned and moved, the stored
// form reads back or is refused, the kept set is the exact top K by score with ties by position, K is read strictly.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>

#include "site/site_descriptor.h"
#include "site/site_loader.h"
#include "support.h"

namespace {

using kavolta::SiteDescriptor;

TEST(SiteDescriptor, DoesNotChangeWhenTheSiteIsTurnedAndMoved) {
    std::ostringstream log;
    const kavolta::Protein site =
        kavolta::load_site({kavolta::test::data_path("structures/1ldn_A.pdb"), kavolta::test::data_path("sites/1ldn_A_NAD_A352.txt")},
                           kavolta::SiteRole::Target, kavolta::SiteLoading{}, log);
    const SiteDescriptor d = kavolta::site_descriptor(site);
    float total = 0;
    for (float v : d) total += v;
    EXPECT_EQ(total, static_cast<float>(site.residue_count()));  // every residue counted once

    const kavolta::Transfo moves[] = {
        kavolta::Transfo::from(kavolta::Angle{0.3, -1.1, 2.0}, kavolta::Point{5, -7, 12}),
        kavolta::Transfo::from(kavolta::Angle{-2.9, 0.7, -0.2}, kavolta::Point{-40, 3, 0.5}),
    };
    for (const kavolta::Transfo& t : moves) {
        kavolta::Protein moved = site;
        for (kavolta::Residue& r : moved.residues) kavolta::residue_transform(r, t);
        moved.center = kavolta::transfo_apply(t, site.center);
        EXPECT_EQ(kavolta::site_descriptor(moved), d);
    }
    // Another site differs, and the similarity is symmetric and 1 for itself.
    const kavolta::Protein other =
        kavolta::load_site({kavolta::test::data_path("structures/2hhb.pdb"), kavolta::test::data_path("sites/2hhb_HEM_A1.txt")},
                           kavolta::SiteRole::Target, kavolta::SiteLoading{}, log);
    const SiteDescriptor e = kavolta::site_descriptor(other);
    EXPECT_NE(e, d);
    EXPECT_EQ(kavolta::descriptor_similarity(d, d), 1.0f);
    EXPECT_EQ(kavolta::descriptor_similarity(d, e), kavolta::descriptor_similarity(e, d));
    EXPECT_LT(kavolta::descriptor_similarity(d, e), 1.0f);
}

TEST(SiteDescriptor, StoredFormReadsBackOrIsRefused) {
    SiteDescriptor d{};
    for (std::size_t i = 0; i < d.size(); ++i) d[i] = static_cast<float>(i % 4);
    const std::string bytes = kavolta::encode_descriptor(d);
    ASSERT_EQ(bytes.size(), kavolta::kStoredDescriptorBytes);
    const std::optional<SiteDescriptor> back = kavolta::decode_descriptor(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, d);
    std::string negative = bytes;
    negative[4 + 4 + 3] = static_cast<char>(negative[4 + 4 + 3] | 0x80);  // the sign bit of the second count
    std::string other_form = bytes;
    other_form[3] = '2';
    for (const std::string& bad : {std::string(), bytes.substr(1), bytes + "x", negative, other_form})
        EXPECT_FALSE(kavolta::decode_descriptor(bad)) << bad.size();
}

// Scores with many ties (small counts), ranked against a stable sort of all of them.
TEST(SiteDescriptor, RankingKeepsTheExactTopKWithTiesByPosition) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> count(0, 2);
    std::vector<SiteDescriptor> sites(500);
    for (SiteDescriptor& s : sites)
        for (float& v : s) v = static_cast<float>(count(random) * count(random));
    const SiteDescriptor query = sites[17];
    std::vector<std::size_t> order(sites.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return kavolta::descriptor_similarity(query, sites[a]) > kavolta::descriptor_similarity(query, sites[b]);
    });
    for (const std::size_t keep : {std::size_t{1}, std::size_t{25}, std::size_t{500}, std::size_t{900}}) {
        const std::vector<kavolta::RankedSite> kept = kavolta::rank_sites(query, sites, keep);
        ASSERT_EQ(kept.size(), std::min(keep, sites.size()));
        for (std::size_t i = 0; i < kept.size(); ++i) {
            EXPECT_EQ(kept[i].position, order[i]) << "rank " << i + 1;
            EXPECT_EQ(kept[i].rank, i + 1);
            EXPECT_EQ(kept[i].score, kavolta::descriptor_similarity(query, sites[order[i]]));
        }
    }
    EXPECT_EQ(kavolta::rank_sites(query, sites, 1).front().position, 17u);
}

TEST(SiteDescriptor, KeepCountIsACountOrAPercentageRoundedUp) {
    const struct {
        const char* text;
        std::size_t of_1000, of_7;
    } good[] = {{"5", 5, 5}, {"1", 1, 1}, {"2000", 1000, 7}, {"2%", 20, 1}, {"0.5%", 5, 1}, {"100%", 1000, 7},
                {"15%", 150, 2}};
    for (const auto& c : good) {
        const auto keep = kavolta::parse_keep_count(c.text);
        ASSERT_TRUE(keep) << c.text;
        EXPECT_EQ(keep->of(1000), c.of_1000) << c.text;
        EXPECT_EQ(keep->of(7), c.of_7) << c.text;
        EXPECT_EQ(keep->of(0), 0u) << c.text;
    }
    for (const char* bad : {"0", "-3", "+3", "", "x", "5x", " 5", "0%", "-1%", "101%", "%", "1e2%", "nan%", "2.5"})
        EXPECT_FALSE(kavolta::parse_keep_count(bad)) << bad;
}

}  // namespace

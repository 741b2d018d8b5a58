// The prefilter's coarse stage: its similarity is the straightforward search's best on the coarse grid, and its
// ranking keeps the exact top K of the pool by similarity with ties by position, keeping each site's descriptor
// score and rank.
#include "search/coarse_ranking.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <sstream>

#include "library/library_build.h"
#include "library/library_prefilter.h"
#include "search/triplet_ranking.h"
#include "reference/straightforward_cascade.h"
#include "reference/straightforward_search.h"
#include "site/site_loader.h"
#include "support.h"

namespace {

using kavolta::RankedSite;
using kavolta::test::data_path;
using kavolta::test::read_file;

kavolta::Protein placed(const std::string& structure, const std::string& sites) {
    std::ostringstream log;
    return kavolta::load_site({kavolta::test::data_path(structure), kavolta::test::data_path(sites)},
                              kavolta::SiteRole::Target, kavolta::SiteLoading{}, log);
}

TEST(CoarseRanking, SimilarityIsTheStraightforwardSearchsBestOnTheCoarseGrid) {
    const kavolta::Protein query = placed("structures/1ldn_A.pdb", "sites/1ldn_A_NAD_A352.txt");
    const kavolta::Protein targets[] = {placed("structures/1emd_A.pdb", "sites/1emd_A_NAD_A314.txt"),
                                        placed("structures/2hhb.pdb", "sites/2hhb_HEM_A1.txt")};
    // The query as loaded for -p 0 -q 0 (not moved) gives the same fingerprint as placed.
    std::ostringstream log;
    kavolta::SiteLoading unmoved;
    unmoved.to_origin = false;
    const kavolta::Protein in_place = kavolta::load_site(
        {kavolta::test::data_path("structures/1ldn_A.pdb"), kavolta::test::data_path("sites/1ldn_A_NAD_A352.txt")},
        kavolta::SiteRole::Target, unmoved, log);
    const kavolta::PrefilterQuery q = kavolta::prefilter_query(query, true);
    EXPECT_EQ(kavolta::prefilter_query(in_place, false).map, q.map);
    EXPECT_EQ(q.descriptor, kavolta::site_descriptor(query));

    const kavolta::Explore grid = kavolta::coarse_grid();
    double best = -1;
    for (const kavolta::Protein& target : targets) {
        std::vector<kavolta::Alignment> kept(1);
        kavolta::reference::align_n_passes(q.map, target, kept, grid);
        const double similarity = kavolta::coarse_similarity(q.map, target, grid);
        EXPECT_EQ(similarity, 1.0 - kept[0].score.d1);
        // Searched against a floor, the same double when the floor is at most
        // the similarity (the floor itself included), nothing above it.
        for (const double floor :
             {0.0, similarity - 0.01, similarity, std::nextafter(similarity, 2.0), similarity + 0.01}) {
            SCOPED_TRACE(floor);
            const std::optional<double> from = kavolta::coarse_similarity_from(q.map, target, grid, floor);
            if (floor <= similarity) {
                ASSERT_TRUE(from);
                EXPECT_EQ(*from, similarity);
            } else {
                EXPECT_FALSE(from);
            }
        }
        EXPECT_GT(similarity, 0.0);
        EXPECT_LT(similarity, 1.0);
        best = std::max(best, similarity);
    }
    // The NAD site of another dehydrogenase is more alike than a haem site.
    EXPECT_EQ(best, kavolta::coarse_similarity(q.map, targets[0], grid));
    EXPECT_EQ(kavolta::coarse_similarity(q.map, query, grid), 1.0);  // itself, at the identity
}

TEST(CoarseRanking, KeepsTheTopKOfThePoolTiesByPosition) {
    // A descriptor ranking (best first) and the coarse similarity of each.
    std::vector<RankedSite> first;
    const std::size_t positions[] = {7, 2, 9, 0, 4, 5};
    for (std::size_t i = 0; i < 6; ++i)
        first.push_back(RankedSite{positions[i], 0.9f - 0.1f * static_cast<float>(i), i + 1,
                                   0.9f - 0.1f * static_cast<float>(i), i + 1});
    const std::vector<double> similarity = {0.5, 0.7, 0.5, 0.8, 0.7, 0.1};
    const struct {
        std::size_t keep;
        std::vector<std::size_t> positions;
    } cases[] = {
        {1, {0}}, {3, {0, 2, 4}}, {4, {0, 2, 4, 7}}, {6, {0, 2, 4, 7, 9, 5}}, {10, {0, 2, 4, 7, 9, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keep);
        const std::vector<RankedSite> kept = kavolta::rerank_coarse(first, similarity, c.keep);
        ASSERT_EQ(kept.size(), c.positions.size());
        for (std::size_t r = 0; r < kept.size(); ++r) {
            EXPECT_EQ(kept[r].position, c.positions[r]);
            EXPECT_EQ(kept[r].rank, r + 1);
            const auto from = std::find_if(first.begin(), first.end(),
                                           [&](const RankedSite& s) { return s.position == c.positions[r]; });
            const std::size_t at = static_cast<std::size_t>(from - first.begin());
            EXPECT_EQ(kept[r].score, static_cast<float>(similarity[at]));
            EXPECT_EQ(kept[r].descriptor_score, from->score);
            EXPECT_EQ(kept[r].descriptor_rank, from->rank);
        }
    }
    EXPECT_THROW((void)kavolta::rerank_coarse(first, std::vector<double>(5, 0.0), 3), kavolta::Error);
}

TEST(CoarseRanking, PoolIsWidenTimesKRoundedUpWithinTheLibrary) {
    const kavolta::CoarseStage stage;
    const struct {
        std::size_t keep, total, pool;
    } cases[] = {{1, 100, 4}, {25, 100, 100}, {30, 100, 100}, {0, 100, 0}, {3, 5, 5}};
    for (const auto& c : cases) EXPECT_EQ(stage.pool(c.keep, c.total), c.pool) << c.keep << " of " << c.total;
    kavolta::CoarseStage wide;
    wide.widen = 2.5;
    EXPECT_EQ(wide.pool(3, 100), 8u);
}

// A library of real sites with two copies of one entry (equal similarities:
// ties go to the earlier site), and the query of its NAD site of 1LDN.
class CascadeLibrary : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new kavolta::test::TempDir;
        const char* files[] = {"structures/1ldn_A.pdb", "structures/1emd_A.pdb", "structures/5mdh_A.pdb",
                               "structures/1o6z_A.pdb", "structures/2hhb.pdb",   "mmcif/1cbs.cif.gz",
                               "structures/1hpv.pdb"};
        for (const char* f : files) {
            const std::string name = std::string(f).substr(std::string(f).find('/') + 1);
            dir_->write("entries/" + name, read_file(data_path(f)));
        }
        dir_->write("entries/1emd_copy.pdb", read_file(data_path("structures/1emd_A.pdb")));
        std::ostringstream progress;
        kavolta::build_library(dir_->path() + "/sites.db", {dir_->path() + "/entries"}, {}, progress);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static std::string library_path() { return dir_->path() + "/sites.db"; }
    static kavolta::test::TempDir* dir_;
};
kavolta::test::TempDir* CascadeLibrary::dir_ = nullptr;

void expect_same_ranking(const kavolta::LibraryRanking& got, const kavolta::LibraryRanking& want) {
    EXPECT_EQ(got.ranked, want.ranked);
    EXPECT_EQ(got.coarse, want.coarse);
    ASSERT_EQ(got.kept.size(), want.kept.size());
    for (std::size_t i = 0; i < got.kept.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got.kept[i].position, want.kept[i].position);
        EXPECT_EQ(got.kept[i].score, want.kept[i].score);
        EXPECT_EQ(got.kept[i].rank, want.kept[i].rank);
        EXPECT_EQ(got.kept[i].descriptor_score, want.kept[i].descriptor_score);
        EXPECT_EQ(got.kept[i].descriptor_rank, want.kept[i].descriptor_rank);
    }
}

// The coarse stage skips the sites that cannot enter the kept set (bounded
// by the K-th best so far) and runs on several threads: it keeps exactly what
// the plain cascade keeps (every pool site searched in full, in order, on one
// thread), with the same scores and ranks, for every K, pool width, grid and
// thread count, and equal sites keep library order.
TEST_F(CascadeLibrary, KeepsWhatThePlainCascadeKeepsOnEveryThreadCount) {
    const kavolta::SiteLibrary library = kavolta::SiteLibrary::open(library_path());
    ASSERT_GE(library.count_sites(), 8);
    kavolta::CoarseStage everything;  // the pool is the whole library: the cut does the most
    everything.widen = 100;
    kavolta::CoarseStage refined;  // refined: no site is skipped
    refined.refine = true;
    kavolta::CoarseStage finer;  // another grid
    finer.angle_steps = 8;
    finer.translations = 2;
    const struct {
        const char* name;
        kavolta::CoarseStage stage;
    } stages[] = {
        {"default", kavolta::CoarseStage{}}, {"whole pool", everything}, {"refined", refined}, {"finer", finer}};
    const std::vector<std::string> queries = {"1ldn_A:NAD:A:352", "2hhb:HEM:A:1"};
    bool tie_seen = false;
    for (const std::string& id : queries) {
        kavolta::PreparedSite prepared = library.load(id);
        std::ostringstream log;
        kavolta::place_site(prepared.site, kavolta::SiteRole::Reference, kavolta::SiteLoading{}, log);
        const kavolta::PrefilterQuery query = kavolta::prefilter_query(prepared.site, true);
        for (const auto& [name, stage] : stages)
            for (const kavolta::KeepCount keep :
                 {kavolta::KeepCount{1}, kavolta::KeepCount{3}, kavolta::KeepCount{50, true}}) {
                SCOPED_TRACE(id + ", " + name + ", keep " + std::to_string(keep.value) + (keep.percent ? "%" : ""));
                const kavolta::LibraryRanking plain =
                    kavolta::reference::rank_library_cascade(library, {}, query, keep, stage);
                for (std::size_t i = 1; i < plain.kept.size(); ++i)
                    tie_seen = tie_seen || plain.kept[i].score == plain.kept[i - 1].score;
                for (const int threads : {1, 2, 4}) {
                    SCOPED_TRACE(threads);
                    expect_same_ranking(kavolta::rank_library(library, {}, query, keep, &stage, threads), plain);
                }
            }
    }
    EXPECT_TRUE(tie_seen);  // the copies of 1EMD tie, and the earlier one ranks first
}

// The predicted and the triplet rankings of a library, read from its stored
// features, keep what a straightforward computation keeps: every site of the
// filter loaded from the library and placed as a screen places a target, its
// features, fingerprint and triplet fingerprint computed again, the predicted
// d1 (less 0.5 x the triplets' Tanimoto) of each sorted (a stable sort: ties
// by library order) and cut at K, with the same scores and ranks, on any
// thread count and with a filter; the triplet ranking is rank_by_triplets of
// the recomputed features.
TEST_F(CascadeLibrary, PredictedRankingIsTheStraightforwardSortOfSitesRecomputed) {
    const kavolta::SiteLibrary library = kavolta::SiteLibrary::open(library_path());
    bool tie_seen = false;
    for (const kavolta::PrefilterRanking ranking : {kavolta::PrefilterRanking::Predicted, kavolta::PrefilterRanking::Triplets})
    for (const std::string& id : {std::string("1ldn_A:NAD:A:352"), std::string("2hhb:HEM:A:1")}) {
        kavolta::PreparedSite prepared = library.load(id);
        std::ostringstream log;
        kavolta::place_site(prepared.site, kavolta::SiteRole::Reference, kavolta::SiteLoading{}, log);
        const kavolta::PrefilterQuery query = kavolta::prefilter_query(prepared.site, true);
        for (const kavolta::SiteFilter& filter : {kavolta::SiteFilter{}, kavolta::SiteFilter{{"NAD", "HEM"}, {}}}) {
            const bool triplets = ranking == kavolta::PrefilterRanking::Triplets;
            std::vector<double> predicted;
            std::vector<kavolta::TripletRankingFeatures> recomputed;
            library.for_each_site(filter, [&](const kavolta::LibrarySite& site) {
                kavolta::Protein target = library.load(site.id.text()).site;
                kavolta::place_site(target, kavolta::SiteRole::Target, kavolta::SiteLoading{}, log);
                recomputed.push_back(kavolta::triplet_ranking_features(target, kavolta::map_compute(target, log)));
                const kavolta::TripletRankingFeatures& f = recomputed.back();
                predicted.push_back(kavolta::predicted_d1(query.features, f.prediction) -
                                    (triplets ? 0.5 * kavolta::triplet_tanimoto(query.triplets, f.triplets) : 0.0));
                return true;
            });
            std::vector<std::size_t> order(predicted.size());
            for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
            std::stable_sort(order.begin(), order.end(),
                             [&](std::size_t a, std::size_t b) { return predicted[a] < predicted[b]; });
            for (std::size_t i = 1; i < order.size(); ++i)
                tie_seen = tie_seen || predicted[order[i]] == predicted[order[i - 1]];
            for (const kavolta::KeepCount keep :
                 {kavolta::KeepCount{1}, kavolta::KeepCount{3}, kavolta::KeepCount{50, true}}) {
                SCOPED_TRACE(std::string(kavolta::prefilter_ranking_name(ranking)) + ", " + id + ", " +
                             std::to_string(filter.ligands.size()) + " ligands, keep " +
                             std::to_string(keep.value) + (keep.percent ? "%" : ""));
                kavolta::LibraryRanking plain;
                plain.ranked = predicted.size();
                for (std::size_t i = 0; i < keep.of(predicted.size()); ++i)
                    plain.kept.push_back(
                        RankedSite{order[i], static_cast<float>(1.0 - predicted[order[i]]), i + 1, 0, 0});
                if (triplets) {
                    kavolta::LibraryRanking direct;
                    direct.ranked = recomputed.size();
                    direct.kept = kavolta::rank_by_triplets({query.features, query.triplets}, recomputed,
                                                            keep.of(recomputed.size()));
                    expect_same_ranking(direct, plain);
                }
                for (const int threads : {1, 3}) {
                    SCOPED_TRACE(threads);
                    expect_same_ranking(kavolta::rank_library(library, filter, query, keep, ranking, threads), plain);
                }
            }
        }
    }
    EXPECT_TRUE(tie_seen);  // the copies of 1EMD tie, and the earlier one ranks first
}

}  // namespace

// kavolta-matrix --prefilter K: the kept pairs are each site's K nearest by descriptor, both ways, exactly as a
// straightforward computation finds them; their rows are the full matrix's, the others are absent from every
// output; every split gives the same bytes; a library's stored descriptors are the computed ones; bad K is refused.
#include "matrix/matrix_prefilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/text.h"
#include "library/site_library.h"
#include "matrix/site_pairs.h"
#include "matrix_support.h"
#include "search/coarse_ranking.h"
#include "search/predicted_d1.h"
#include "search/triplet_ranking.h"
#include "site/site_descriptor.h"
#include "site/site_loader.h"

namespace {

using kavolta::SiteDescriptor;
using kavolta::test::fields_of;
using kavolta::test::lines_of;
using kavolta::test::output_options;
using kavolta::test::outputs_of;
using kavolta::test::read_file;
using kavolta::test::run_matrix;
using kavolta::test::RunResult;
using kavolta::test::TempDir;
using kavolta::test::with;
using json = nlohmann::ordered_json;
using Outputs = kavolta::test::MatrixOutputFiles;

// The nine bundled sites of four families, labelled.
const std::string kNineSites = "examples/matrix_sites.txt";

// The pair (reference, target) and its prefilter place.
using PairKey = std::pair<int, int>;
struct Place {
    float score = 0;
    long long rank = 0;
};

// The rule, straightforwardly: every site that has a descriptor sorts every
// other such site by similarity, best first, equal ones by index; it keeps
// the first K; a pair is kept both ways when either site kept the other, its
// rank the smaller of the two.
std::map<PairKey, Place> nearest_pairs(const std::vector<std::optional<SiteDescriptor>>& descriptors, std::size_t k) {
    std::map<PairKey, Place> kept;
    const int n = static_cast<int>(descriptors.size());
    for (int a = 1; a <= n; ++a) {
        if (!descriptors[a - 1]) continue;
        std::vector<int> others;
        for (int b = 1; b <= n; ++b)
            if (b != a && descriptors[b - 1]) others.push_back(b);
        auto score = [&](int b) { return kavolta::descriptor_similarity(*descriptors[a - 1], *descriptors[b - 1]); };
        std::stable_sort(others.begin(), others.end(), [&](int x, int y) { return score(x) > score(y); });
        for (std::size_t r = 0; r < std::min(k, others.size()); ++r) {
            const int b = others[r];
            for (const PairKey& key : {PairKey{a, b}, PairKey{b, a}}) {
                auto [at, added] = kept.try_emplace(key, Place{score(b), static_cast<long long>(r + 1)});
                if (!added) at->second.rank = std::min(at->second.rank, static_cast<long long>(r + 1));
            }
        }
    }
    return kept;
}

// The descriptors of an input list's sites as a screen computes its
// reference's (loaded and placed as the reference); none for a site that
// cannot be loaded.
std::vector<std::optional<SiteDescriptor>> list_descriptors(const std::string& list_text) {
    std::vector<std::optional<SiteDescriptor>> out;
    for (const std::string& line : lines_of(list_text)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream in(line);
        std::string structure, site;
        in >> structure >> site;
        std::ostringstream log;
        try {
            const kavolta::Protein loaded = kavolta::load_site(
                {kavolta::test::repo_root() + "/" + structure, kavolta::test::repo_root() + "/" + site},
                kavolta::SiteRole::Reference, kavolta::SiteLoading{}, log);
            out.emplace_back(kavolta::site_descriptor(loaded));
        } catch (const kavolta::Error&) {
            out.emplace_back(std::nullopt);
        }
    }
    return out;
}

std::vector<std::optional<SiteDescriptor>> bundled_descriptors() {
    return list_descriptors(read_file(kavolta::test::repo_root() + "/" + kNineSites));
}

// The bundled sites, loaded and placed as the matrix places them (every one loads).
std::vector<kavolta::Protein> bundled_sites() {
    std::vector<kavolta::Protein> sites;
    for (const std::string& line : lines_of(read_file(kavolta::test::repo_root() + "/" + kNineSites))) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream in(line);
        std::string structure, site;
        in >> structure >> site;
        std::ostringstream log;
        sites.push_back(
            kavolta::load_site({kavolta::test::repo_root() + "/" + structure, kavolta::test::repo_root() + "/" + site},
                               kavolta::SiteRole::Reference, kavolta::SiteLoading{}, log));
    }
    return sites;
}

// A matrix table's rows by pair (reference index, target index), without its header.
std::map<PairKey, std::string> rows_by_pair(const std::string& table) {
    std::map<PairKey, std::string> rows;
    for (const std::string& line : lines_of(table)) {
        const std::vector<std::string> f = fields_of(line);
        if (f[0] != "reference_index") rows[{std::stoi(f[0]), std::stoi(f[5])}] = line;
    }
    return rows;
}

// KeptPairs and the pairs SitePairs numbers from it, against the rule computed
// straightforwardly: the bundled sites with one left out as if it had failed
// to load, and made-up descriptors full of ties (equal sites, an empty one
// that ranks itself last), for counts and percentages of the other sites.
TEST(MatrixPrefilter, KeptPairsAreEachSitesNearestBothWays) {
    std::vector<std::optional<SiteDescriptor>> bundled = bundled_descriptors();
    ASSERT_EQ(bundled.size(), 9u);
    for (const auto& d : bundled) ASSERT_TRUE(d);
    bundled[3].reset();  // site 4 failed to load: in no pair, ranked by no one

    std::vector<std::optional<SiteDescriptor>> ties(12);
    for (std::size_t i = 0; i < ties.size(); ++i) {
        SiteDescriptor d{};
        // Sites i and i + 6 are equal (the later one ranks the earlier before
        // itself), and many scores are equal.
        d[i % 3] = 2;
        d[3 + i % 2] = 1;
        if (i == 7) d = {};  // an empty site: similarity 0 to every site, itself included
        ties[i] = d;
    }
    const struct {
        const char* name;
        std::vector<std::optional<SiteDescriptor>> descriptors;
        std::string keep;
        std::size_t k;
    } cases[] = {
        {"bundled, 1", bundled, "1", 1},
        {"bundled, 2", bundled, "2", 2},
        {"bundled, 34% of 7", bundled, "34%", 3},
        {"bundled, all others", bundled, "7", 7},
        {"bundled, more than all", bundled, "20", 7},
        {"ties, 1", ties, "1", 1},
        {"ties, 3", ties, "3", 3},
        {"ties, 10% of 11", ties, "10%", 2},
    };
    bool one_way_seen = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SiteDescriptor> descriptors;
        std::vector<bool> usable;
        for (const auto& d : c.descriptors) {
            descriptors.push_back(d.value_or(SiteDescriptor{}));
            usable.push_back(d.has_value());
        }
        const kavolta::KeptPairs kept(descriptors, usable, *kavolta::parse_keep_count(c.keep));
        EXPECT_EQ(kept.nearest(), c.k);
        const std::map<PairKey, Place> expected = nearest_pairs(c.descriptors, c.k);

        // SitePairs: rows by index, partners by index, numbered from 1, each with its place.
        kavolta::SitePairs pairs(usable, kavolta::Shard{}, &kept);
        long long number = 0;
        PairKey previous{0, 0};
        std::set<PairKey> listed;
        while (const std::optional<kavolta::SitePair> p = pairs.next()) {
            const PairKey key{p->reference, p->target};
            EXPECT_EQ(p->number, ++number);
            EXPECT_LT(previous, key) << "pair order";
            previous = key;
            listed.insert(key);
            const auto want = expected.find(key);
            ASSERT_NE(want, expected.end()) << p->reference << " " << p->target << " is not kept by the rule";
            ASSERT_TRUE(p->prefilter);
            EXPECT_EQ(p->prefilter->score, static_cast<double>(want->second.score));
            EXPECT_EQ(p->prefilter->rank, want->second.rank);
        }
        EXPECT_EQ(listed.size(), expected.size()) << "every pair the rule keeps";
        EXPECT_EQ(pairs.total(), static_cast<long long>(expected.size()));
        // The union matters: some pair is kept by one of its sites only (the
        // other has K sites nearer than it).
        for (const auto& [key, place] : expected) {
            const int a = key.first, b = key.second;
            std::vector<int> nearer;  // sites b ranks before a
            for (int x = 1; x <= static_cast<int>(c.descriptors.size()); ++x) {
                if (x == a || x == b || !c.descriptors[x - 1] || !c.descriptors[b - 1]) continue;
                const float sx = kavolta::descriptor_similarity(*c.descriptors[b - 1], *c.descriptors[x - 1]);
                const float sa = kavolta::descriptor_similarity(*c.descriptors[b - 1], *c.descriptors[a - 1]);
                if (sx > sa || (sx == sa && x < a)) nearer.push_back(x);
            }
            if (nearer.size() >= c.k) one_way_seen = true;
        }
    }
    EXPECT_TRUE(one_way_seen) << "the cases show no pair that only one of its sites keeps";
}

// What a prefiltered matrix writes, for several K on the nine bundled sites
// (-p 8 -q 3): the kept pairs are those of the rule, each row the full
// matrix's row byte for byte followed by the pair's prefilter score and rank,
// each JSON pair line the full matrix's with them (numbered among the kept
// pairs); a pair not kept is absent: an empty cell of both squares, no JSON
// line, no cell on the page; the tree still holds every site. A K of every
// other site or more writes the full matrix's squares, tree and clusters.
TEST(MatrixPrefilter, KeptRowsAreTheFullMatrixRowsAndTheRestIsAbsent) {
    TempDir dir;
    const std::vector<std::string> search{"-i", kNineSites, "-p", "8", "-q", "3"};
    const Outputs full = outputs_of(dir, "full", run_matrix(with(search, output_options(dir, "full"))));
    ASSERT_EQ(full.run.status, 0) << full.run.err;
    const std::vector<std::optional<SiteDescriptor>> descriptors = bundled_descriptors();

    // The full matrix's rows, cells and JSON pair lines by pair.
    std::map<PairKey, std::string> full_rows = rows_by_pair(full.table);
    std::map<PairKey, json> full_json;
    for (const std::string& line : lines_of(full.json)) {
        json j = json::parse(line);
        if (j["record"] != "pair") continue;
        j.erase("number");
        full_json[{j["reference"].get<int>(), j["index"].get<int>()}] = j;
    }
    const std::vector<std::string> full_square = lines_of(full.square), full_distance = lines_of(full.distance);

    const struct {
        std::string keep;
        std::size_t k;
    } cases[] = {{"1", 1}, {"2", 2}, {"34%", 3}, {"8", 8}, {"100%", 8}, {"50", 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE("--prefilter " + c.keep);
        const Outputs got = outputs_of(
            dir, "kept", run_matrix(with(search, with({"--prefilter", c.keep}, output_options(dir, "kept")))));
        ASSERT_EQ(got.run.status, 0) << got.run.err;
        const std::map<PairKey, Place> expected = nearest_pairs(descriptors, c.k);
        EXPECT_NE(
            got.run.out.find(kavolta::format(": %zu pairs, 0 failed (--prefilter %s: %zu of the 72 pairs searched).",
                                             expected.size(), c.keep.c_str(), expected.size())),
            std::string::npos)
            << got.run.out;

        // The long table.
        const std::vector<std::string> table = lines_of(got.table);
        ASSERT_FALSE(table.empty());
        EXPECT_EQ(table[0], lines_of(full.table)[0] + "\tprefilter_score\tprefilter_rank");
        std::vector<PairKey> rows;
        for (std::size_t k = 1; k < table.size(); ++k) {
            const std::vector<std::string> f = fields_of(table[k]);
            const PairKey key{std::stoi(f[0]), std::stoi(f[5])};
            rows.push_back(key);
            const auto want = expected.find(key);
            ASSERT_NE(want, expected.end()) << table[k];
            EXPECT_EQ(table[k],
                      full_rows[key] +
                          kavolta::format("\t%.6f\t%lld", static_cast<double>(want->second.score), want->second.rank));
        }
        std::vector<PairKey> in_order;
        for (const auto& [key, place] : expected) in_order.push_back(key);
        EXPECT_EQ(rows, in_order) << "every kept pair once, in pair order";

        // The squares: a kept pair's cells are the full matrix's, the others empty.
        const std::vector<std::string> square = lines_of(got.square), distance = lines_of(got.distance);
        ASSERT_EQ(square.size(), full_square.size());
        ASSERT_EQ(distance.size(), full_distance.size());
        EXPECT_EQ(square[0], full_square[0]);
        for (int row = 1; row <= 9; ++row) {
            const std::vector<std::string> s = fields_of(square[row]), fs = fields_of(full_square[row]);
            const std::vector<std::string> d = fields_of(distance[row]), fd = fields_of(full_distance[row]);
            for (int column = 1; column <= 9; ++column) {
                SCOPED_TRACE(kavolta::format("row %d, column %d", row, column));
                const bool searched = expected.count({row, column}) == 1;
                EXPECT_EQ(s[column], searched ? fs[column] : "");
                EXPECT_EQ(d[column], row == column ? "0.0000" : searched ? fd[column] : "");
            }
        }

        // The JSON Lines.
        long long number = 0;
        std::set<PairKey> json_pairs;
        for (const std::string& line : lines_of(got.json)) {
            json j = json::parse(line);
            if (j["record"] == "run") {
                EXPECT_EQ(j["options"]["prefilter"], c.keep);
            } else if (j["record"] == "end") {
                EXPECT_EQ(j["pairs"], expected.size());
            } else if (j["record"] == "pair") {
                const PairKey key{j["reference"].get<int>(), j["index"].get<int>()};
                json_pairs.insert(key);
                EXPECT_EQ(j["number"], ++number);
                const auto want = expected.find(key);
                ASSERT_NE(want, expected.end()) << line;
                EXPECT_EQ(j["prefilter_score"].get<double>(), static_cast<double>(want->second.score));
                EXPECT_EQ(j["prefilter_rank"], want->second.rank);
                j.erase("number");
                j.erase("prefilter_score");
                j.erase("prefilter_rank");
                EXPECT_EQ(j, full_json[key]);
            }
        }
        EXPECT_EQ(json_pairs.size(), expected.size());

        // The page: a cell for each kept pair only; the tree and clusters hold every site.
        std::set<PairKey> page_pairs;
        const std::string tag = "class=\"kavolta-pairs\">";
        for (std::size_t at = got.report.find(tag); at != std::string::npos; at = got.report.find(tag, at + 1)) {
            const std::size_t begin = at + tag.size();
            for (const json& p : json::parse(got.report.substr(begin, got.report.find("</script>", begin) - begin)))
                page_pairs.insert({p[0].get<int>(), p[1].get<int>()});
        }
        std::set<PairKey> kept_keys;
        for (const auto& [key, place] : expected) kept_keys.insert(key);
        EXPECT_EQ(page_pairs, kept_keys);
        std::set<std::string> clustered;
        for (const std::string& line : lines_of(got.clusters)) clustered.insert(fields_of(line)[1]);
        EXPECT_EQ(clustered, (std::set<std::string>{"index", "1", "2", "3", "4", "5", "6", "7", "8", "9"}));
        for (const char* label : {"NAD_1ldn", "HEM_2hhb_B", "478_1hpv", "ACP_2c6e"})
            EXPECT_NE(got.newick.find(label), std::string::npos) << label;

        if (c.k >= 8) {
            EXPECT_EQ(got.square, full.square);
            EXPECT_EQ(got.distance, full.distance);
            EXPECT_EQ(got.newick, full.newick);
            EXPECT_EQ(got.clusters, full.clusters);
        }
    }
}

// Under the cascade (--prefilter-coarse), each site keeps the best K of its
// 4K nearest by descriptor, ranked by the coarse search of each against it
// (ties by index), as computed here site by site; a pair's place is that of
// the direction of the better rank (then the higher similarity), its
// descriptor's beside it, and the rows are the full matrix's.
TEST(MatrixPrefilter, CascadeKeepsEachSitesBestOfItsPoolByCoarseSearch) {
    TempDir dir;
    const std::vector<std::string> search{"-i", kNineSites, "-p", "8", "-q", "3"};
    const Outputs full = outputs_of(dir, "full", run_matrix(with(search, output_options(dir, "full"))));
    ASSERT_EQ(full.run.status, 0) << full.run.err;
    std::map<PairKey, std::string> full_rows = rows_by_pair(full.table);
    // The sites placed as the matrix places them, their descriptors and queries.
    const std::vector<kavolta::Protein> sites = bundled_sites();
    const int n = static_cast<int>(sites.size());
    const kavolta::Explore grid = kavolta::coarse_grid();
    struct Cascade {
        double similarity;
        long long rank;
        float descriptor_score;
        long long descriptor_rank;
    };
    for (const std::size_t k : {std::size_t{1}, std::size_t{2}}) {
        SCOPED_TRACE(k);
        std::map<PairKey, Cascade> expected;
        for (int a = 1; a <= n; ++a) {
            const kavolta::PrefilterQuery query = kavolta::prefilter_query(sites[a - 1], true);
            std::vector<int> others;
            for (int b = 1; b <= n; ++b)
                if (b != a) others.push_back(b);
            auto score = [&](int b) {
                return kavolta::descriptor_similarity(query.descriptor, kavolta::site_descriptor(sites[b - 1]));
            };
            std::stable_sort(others.begin(), others.end(), [&](int x, int y) { return score(x) > score(y); });
            others.resize(std::min<std::size_t>(others.size(), 4 * k));
            std::vector<std::pair<double, int>> by_coarse;  // (-similarity, index): the coarse order
            for (int b : others) by_coarse.emplace_back(-kavolta::coarse_similarity(query.map, sites[b - 1], grid), b);
            std::sort(by_coarse.begin(), by_coarse.end());
            for (std::size_t r = 0; r < k; ++r) {
                const int b = by_coarse[r].second;
                const long long descriptor_rank = std::find(others.begin(), others.end(), b) - others.begin() + 1;
                const Cascade place{-by_coarse[r].first, static_cast<long long>(r + 1), score(b), descriptor_rank};
                for (const PairKey& key : {PairKey{a, b}, PairKey{b, a}}) {
                    auto [at, added] = expected.try_emplace(key, place);
                    const Cascade& was = at->second;
                    if (!added &&
                        (place.rank < was.rank || (place.rank == was.rank && place.similarity > was.similarity)))
                        at->second = place;
                }
            }
        }
        const Outputs got =
            outputs_of(dir, "cascade",
                       run_matrix(with(search, with({"--prefilter", std::to_string(k), "--prefilter-coarse"},
                                                    output_options(dir, "cascade")))));
        ASSERT_EQ(got.run.status, 0) << got.run.err;
        const std::vector<std::string> table = lines_of(got.table);
        ASSERT_FALSE(table.empty());
        EXPECT_EQ(table[0],
                  lines_of(full.table)[0] + "\tprefilter_score\tprefilter_rank\tdescriptor_score\tdescriptor_rank");
        std::set<PairKey> rows;
        for (std::size_t i = 1; i < table.size(); ++i) {
            const std::vector<std::string> f = fields_of(table[i]);
            const PairKey key{std::stoi(f[0]), std::stoi(f[5])};
            rows.insert(key);
            const auto want = expected.find(key);
            ASSERT_NE(want, expected.end()) << table[i];
            const Cascade& c = want->second;
            EXPECT_EQ(table[i],
                      full_rows[key] + kavolta::format("\t%.6f\t%lld\t%.6f\t%lld",
                                                       static_cast<double>(static_cast<float>(c.similarity)), c.rank,
                                                       static_cast<double>(c.descriptor_score), c.descriptor_rank));
        }
        EXPECT_EQ(rows.size(), expected.size());
        EXPECT_NE(got.json.find("\"prefilter_coarse\":true"), std::string::npos);
    }
}

// Under the predicted ranking, each site keeps the K others of lowest
// predicted d1 against it (under the triplet ranking, less 0.5 x the triplet
// fingerprints' Tanimoto; a stable sort: ties by index), computed here site
// by site from the sites placed as the matrix places them; a pair's place is
// that of the direction of the better rank (then the higher score), and the
// rows are the full matrix's with the score and rank after them.
TEST(MatrixPrefilter, PredictedKeepsEachSitesLowestPredictedD1) {
    TempDir dir;
    const std::vector<std::string> search{"-i", kNineSites, "-p", "8", "-q", "3"};
    const Outputs full = outputs_of(dir, "full", run_matrix(with(search, output_options(dir, "full"))));
    ASSERT_EQ(full.run.status, 0) << full.run.err;
    std::map<PairKey, std::string> full_rows = rows_by_pair(full.table);
    std::vector<kavolta::TripletRankingFeatures> features;
    for (const kavolta::Protein& placed : bundled_sites()) {
        std::ostringstream log;
        features.push_back(kavolta::triplet_ranking_features(placed, kavolta::map_compute(placed, log)));
    }
    const int n = static_cast<int>(features.size());
    struct Place {
        float score;
        long long rank;
    };
    for (const std::string ranking : {"predicted", "triplets"})
    for (const std::size_t k : {std::size_t{1}, std::size_t{3}}) {
        SCOPED_TRACE(ranking + " " + std::to_string(k));
        std::map<PairKey, Place> expected;
        for (int a = 1; a <= n; ++a) {
            auto predicted = [&](int b) {
                const kavolta::TripletRankingFeatures &x = features[a - 1], &y = features[b - 1];
                return kavolta::predicted_d1(x.prediction, y.prediction) -
                       (ranking == "triplets" ? 0.5 * kavolta::triplet_tanimoto(x.triplets, y.triplets) : 0.0);
            };
            std::vector<int> others;
            for (int b = 1; b <= n; ++b)
                if (b != a) others.push_back(b);
            std::stable_sort(others.begin(), others.end(), [&](int x, int y) { return predicted(x) < predicted(y); });
            for (std::size_t r = 0; r < k; ++r) {
                const int b = others[r];
                const Place place{static_cast<float>(1.0 - predicted(b)), static_cast<long long>(r + 1)};
                for (const PairKey& key : {PairKey{a, b}, PairKey{b, a}}) {
                    auto [at, added] = expected.try_emplace(key, place);
                    const Place& was = at->second;
                    if (!added && (place.rank < was.rank || (place.rank == was.rank && place.score > was.score)))
                        at->second = place;
                }
            }
        }
        const Outputs got = outputs_of(
            dir, ranking,
            run_matrix(with(search, with({"--prefilter", std::to_string(k), "--prefilter-ranking", ranking},
                                         output_options(dir, ranking)))));
        ASSERT_EQ(got.run.status, 0) << got.run.err;
        const std::vector<std::string> table = lines_of(got.table);
        ASSERT_FALSE(table.empty());
        EXPECT_EQ(table[0], lines_of(full.table)[0] + "\tprefilter_score\tprefilter_rank");
        std::set<PairKey> rows;
        for (std::size_t i = 1; i < table.size(); ++i) {
            const std::vector<std::string> f = fields_of(table[i]);
            const PairKey key{std::stoi(f[0]), std::stoi(f[5])};
            rows.insert(key);
            const auto want = expected.find(key);
            ASSERT_NE(want, expected.end()) << table[i];
            EXPECT_EQ(table[i], full_rows[key] + kavolta::format("\t%.6f\t%lld", static_cast<double>(want->second.score),
                                                                 want->second.rank));
        }
        std::set<PairKey> keys;
        for (const auto& [key, place] : expected) keys.insert(key);
        EXPECT_EQ(rows, keys);
        EXPECT_NE(got.json.find("\"prefilter_ranking\":\"" + ranking + "\""), std::string::npos);
    }
}

// With a prefilter too, the descriptor's, the cascade's, the predicted d1's or the triplets', threads, shares
// merged in any order, 2 MPI ranks and a resumed run give the bytes of one
// thread, a site that cannot be read left out alike (it is ranked by no one).
// Shares of another prefilter (another K, the other ranking) or of none are
// not merged with them, and a run does not resume another prefilter's file.
TEST(MatrixPrefilter, EverySplitGivesTheSameBytes) {
    TempDir dir;
    const std::string list =
        dir.write("list.txt", read_file(kavolta::test::repo_root() + "/" + kNineSites) +
                                  "tests/data/structures/missing.pdb tests/data/sites/2hhb_HEM_A1.txt lost\n");
    std::vector<std::string> two_shares;  // of the descriptor's run
    for (const char* ranking : {"descriptor", "cascade", "predicted", "triplets"}) {
        SCOPED_TRACE(ranking);
        const bool cascade = std::string(ranking) == "cascade";
        std::vector<std::string> search{"-i", list, "-p", "8", "-q", "3", "--keep-going", "--prefilter", "2"};
        if (cascade) search.push_back("--prefilter-coarse");
        if (!cascade && std::string(ranking) != "descriptor") search = with(search, {"--prefilter-ranking", ranking});
        const Outputs expected = outputs_of(dir, "one", run_matrix(with(search, output_options(dir, "one"))));
        ASSERT_EQ(expected.run.status, 3) << expected.run.err;
        ASSERT_NE(expected.table.find(cascade ? "\tdescriptor_rank\n" : "\tprefilter_rank\n"), std::string::npos);

        {
            SCOPED_TRACE("--threads 2");
            kavolta::test::expect_same(
                expected,
                outputs_of(dir, "threads",
                           run_matrix(with(search, with({"--threads", "2"}, output_options(dir, "threads"))))));
        }
        for (int count : {2, 3}) {
            SCOPED_TRACE("shares: " + std::to_string(count));
            std::vector<std::string> merge = with({"--merge"}, output_options(dir, "merged"));
            for (int k = count - 1; k >= 0; --k) {
                const std::string share = dir.path() + "/" + ranking + std::to_string(count) + std::to_string(k) +
                                          ".jsonl";
                const RunResult r = run_matrix(
                    with(search, {"--shard", std::to_string(k) + "/" + std::to_string(count), "--json", share}));
                ASSERT_EQ(r.status, 3) << r.err;
                merge.push_back(share);
                if (count == 2 && std::string(ranking) == "descriptor") two_shares.push_back(share);
            }
            Outputs merged = outputs_of(dir, "merged", run_matrix(merge));
            EXPECT_EQ(merged.run.status, 0) << merged.run.err;
            merged.run.status = 3;  // the merge itself succeeds
            kavolta::test::expect_same(expected, merged);
        }
        {
            // An interrupted run: its JSON file cut in the middle of a pair's line, the other outputs lost.
            SCOPED_TRACE("resumed");
            const std::string json_file = dir.path() + "/resumed.jsonl";
            kavolta::test::write_file(json_file, expected.json.substr(0, expected.json.size() / 2));
            kavolta::test::expect_same(
                expected, outputs_of(dir, "resumed",
                                     run_matrix(with(search, with({"--resume"}, output_options(dir, "resumed"))))));
        }
#ifdef KAVOLTA_MATRIX_MPI_BINARY
        {
            SCOPED_TRACE("MPI, 2 ranks");
            Outputs mpi =
                outputs_of(dir, "mpi", kavolta::test::run_matrix_mpi(2, with(search, output_options(dir, "mpi"))));
            EXPECT_EQ(mpi.run.err.substr(0, expected.run.err.size()), expected.run.err);
            kavolta::test::expect_same(expected, mpi);
        }
#endif
    }
    // Runs of another prefilter, or of none, are other runs.
    const std::string table = dir.write("earlier.tsv", "kept\n");
    for (const std::vector<std::string>& other :
         {std::vector<std::string>{"--prefilter", "3"}, std::vector<std::string>{},
          std::vector<std::string>{"--prefilter", "2", "--prefilter-coarse"},
          std::vector<std::string>{"--prefilter", "2", "--prefilter-ranking", "predicted"},
          std::vector<std::string>{"--prefilter", "2", "--prefilter-ranking", "triplets"}}) {
        SCOPED_TRACE(other.empty() ? "no prefilter" : other.back());
        std::vector<std::string> args{"-i", list, "-p", "8", "-q", "3", "--keep-going"};
        args = with(args, other);
        const std::string share = dir.path() + "/other.jsonl";
        ASSERT_EQ(run_matrix(with(args, {"--shard", "1/2", "--json", share})).status, 3);
        const RunResult merged = run_matrix({"--merge", "--table", table, two_shares[1], share});
        EXPECT_EQ(merged.status, 1);
        EXPECT_EQ(merged.err, "ERROR:\t" + two_shares[1] + " and " + share +
                                  " come from different runs (their sites, options or program version differ).\n");
        EXPECT_EQ(read_file(table), "kept\n");

        const std::string before = read_file(two_shares[0]);
        const RunResult resumed =
            run_matrix(with(args, {"--shard", "0/2", "--resume", "--json", two_shares[0], "--table", table}));
        EXPECT_EQ(resumed.status, 1);
        EXPECT_NE(resumed.err.find("ERROR:\tCannot resume from " + two_shares[0] + ": it was written by another run"),
                  std::string::npos)
            << resumed.err;
        EXPECT_EQ(read_file(two_shares[0]), before);
        EXPECT_EQ(read_file(table), "kept\n");
    }
}

// The sites of a library are ranked by their stored descriptors, which are
// those computed from the sites as loaded for the matrix; the matrix of a
// library keeps the pairs the rule finds from them; a library without
// descriptors is refused.
TEST(MatrixPrefilter, LibrarySitesAreRankedByTheirStoredDescriptors) {
    TempDir dir;
    const std::string entries = dir.path() + "/entries";
    std::filesystem::create_directories(entries);
    for (const char* file : {"1ldn_A.pdb", "1emd_A.pdb", "1o6z_A.pdb", "2hhb.pdb", "1hpv.pdb"})
        std::filesystem::copy_file(kavolta::test::data_path(std::string("structures/") + file), entries + "/" + file);
    const std::string library_file = dir.path() + "/sites.db";
    const RunResult built =
        kavolta::test::run_program(KAVOLTA_DB_BINARY, {"build", library_file, entries}, nullptr, "");
    ASSERT_EQ(built.status, 0) << built.err;

    const kavolta::SiteLibrary library = kavolta::SiteLibrary::open(library_file);
    const std::vector<SiteDescriptor> stored = library.descriptors();
    std::vector<std::optional<SiteDescriptor>> computed;
    for (const kavolta::MatrixSiteListing& listing : kavolta::read_library_sites(library, {})) {
        std::ostringstream log;
        const kavolta::MatrixSite site =
            kavolta::load_matrix_site(listing, kavolta::RunSettings{}, &library, false, log);
        ASSERT_TRUE(site.ok()) << site.error;
        computed.emplace_back(kavolta::site_descriptor(site.loaded->site));
    }
    ASSERT_GE(stored.size(), 6u);
    ASSERT_EQ(computed.size(), stored.size());
    for (std::size_t i = 0; i < stored.size(); ++i) EXPECT_EQ(*computed[i], stored[i]) << "site " << i + 1;

    const RunResult r = run_matrix(
        {"--library", library_file, "-p", "0", "-q", "0", "--prefilter", "2", "--table", dir.path() + "/m.tsv"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::map<PairKey, Place> got;
    const std::vector<std::string> table = lines_of(read_file(dir.path() + "/m.tsv"));
    for (std::size_t k = 1; k < table.size(); ++k) {
        const std::vector<std::string> f = fields_of(table[k]);
        got[{std::stoi(f[0]), std::stoi(f[5])}] = Place{std::stof(f[f.size() - 2]), std::stoll(f.back())};
    }
    const std::map<PairKey, Place> expected = nearest_pairs(computed, 2);
    ASSERT_EQ(got.size(), expected.size());
    for (const auto& [key, place] : expected) {
        SCOPED_TRACE(kavolta::format("site %d against site %d", key.second, key.first));
        ASSERT_EQ(got.count(key), 1u);
        EXPECT_EQ(kavolta::format("%.6f", static_cast<double>(got[key].score)),
                  kavolta::format("%.6f", static_cast<double>(place.score)));
        EXPECT_EQ(got[key].rank, place.rank);
    }

    // A library built before descriptors existed is refused before any output is touched.
    kavolta::test::execute_sql(library_file, "UPDATE sites SET descriptor = NULL");
    const std::string earlier = dir.write("earlier.tsv", "kept\n");
    const RunResult refused =
        run_matrix({"--library", library_file, "-p", "0", "-q", "0", "--prefilter", "2", "--table", earlier});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find(" of site library " + library_file + " has no prefilter descriptor: kavolta-db upgrade " +
                               library_file + " computes the descriptors from the stored sites.\n"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(read_file(earlier), "kept\n");
}

// A K that is not a count of at least 1 or a percentage in (0, 100] is a usage
// error (status 2) with its message and the usage, and changes no file.
TEST(MatrixPrefilter, BadKIsAUsageError) {
    TempDir dir;
    const std::string table = dir.write("earlier.tsv", "kept\n");
    const std::string usage = run_matrix({"--help"}).out;
    ASSERT_EQ(usage.rfind("Usage:", 0), 0u);
    for (const char* k : {"0", "-1", "2x", "0%", "150%", ""}) {
        SCOPED_TRACE(std::string("--prefilter '") + k + "'");
        const RunResult r = run_matrix({"-i", kNineSites, "--prefilter", k, "--table", table});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, kavolta::format("ERROR:\t--prefilter takes the number of nearest sites to search each site "
                                         "against (a whole number, at least 1) or a share of the other sites (a "
                                         "percentage such as 5%%, up to 100%%): \"%s\" is neither.\n",
                                         k) +
                             usage);
        EXPECT_EQ(read_file(table), "kept\n");
    }
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } rankings[] = {
        // A ranking without a K is a refused setting (status 1), a ranking that is none a usage error (status 2).
        {{"--prefilter-coarse"}, 1,
         "ERROR:\t--prefilter-coarse re-ranks each site's nearest sites of --prefilter K: give K.\n"},
        {{"--prefilter-ranking", "descriptor"}, 1,
         "ERROR:\t--prefilter-ranking chooses how --prefilter K ranks: give K.\n"},
        {{"--prefilter", "2", "--prefilter-ranking", "coarse"}, 2,
         "ERROR:\t--prefilter-ranking is descriptor, cascade, predicted or triplets, not \"coarse\".\n"},
    };
    for (const auto& c : rankings) {
        SCOPED_TRACE(c.err);
        const RunResult r = run_matrix(with({"-i", kNineSites, "--table", table}, c.args));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << r.err;
        EXPECT_EQ(read_file(table), "kept\n");
    }
}

}  // namespace

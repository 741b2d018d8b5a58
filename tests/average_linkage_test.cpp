// Average-linkage clustering: merges, leaf order and flat clusters against SciPy's scipy.cluster.hierarchy on the
// same distances (Debian's python3-scipy), a case worked by hand, and the Newick text.
#include "core/average_linkage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <sstream>

#include "support.h"

namespace kavolta {
namespace {

using test::RunResult;

struct Scipy {
    std::vector<Merge> merges;
    std::vector<int> leaves;
    std::vector<int> clusters;
};

// SciPy's answer for the same doubles, through tests/matrix/scipy_linkage.py
// run by the distribution's python3.
Scipy scipy_linkage(const CondensedDistances& d, double threshold) {
    std::ostringstream input;
    input.precision(17);
    input << d.size() << " " << threshold << "\n";
    for (double v : d.values()) input << v << "\n";
    const std::string text = input.str();
    const RunResult r =
        test::run_program({"/usr/bin/python3", std::string(KAVOLTA_TEST_DATA) + "/../matrix/scipy_linkage.py"}, &text);
    if (r.status != 0) ADD_FAILURE() << "SciPy (python3-scipy) did not answer: " << r.err;
    Scipy s;
    std::istringstream out(r.out);
    std::string word;
    while (out >> word) {
        if (word == "leaves" || word == "clusters") {
            std::vector<int>& list = word == "leaves" ? s.leaves : s.clusters;
            for (int k = 0; k < d.size(); ++k) {
                int v = 0;
                out >> v;
                list.push_back(v);
            }
            continue;
        }
        Merge m;
        m.first = std::stoi(word);
        std::string height;
        out >> m.second >> height >> m.size;
        m.height = std::stod(height);
        s.merges.push_back(m);
    }
    return s;
}

// Cluster numbers renamed by first appearance over the items, so that two
// numberings of the same partition compare equal.
std::vector<int> partition(const std::vector<int>& clusters) {
    std::map<int, int> renamed;
    std::vector<int> out;
    for (int c : clusters) out.push_back(renamed.emplace(c, static_cast<int>(renamed.size()) + 1).first->second);
    return out;
}

CondensedDistances random_distances(int n, unsigned seed, double round_to) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> uniform(0.05, 1.0);
    CondensedDistances d(n);
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) {
            const double v = uniform(random);
            d.at(i, j) = round_to > 0 ? std::round(v / round_to) * round_to : v;
        }
    return d;
}

// Real distances: two groups of near copies, then a copy of the first group
// at exactly the same distances (ties everywhere, as a site read from a PDB
// file and from its MOL2 copy gives), each pair's distance the smaller d1.
CondensedDistances copies_with_ties() {
    const double a[5][5] = {{0, 0.3411, 0.3993, 0.4161, 0.5556},
                            {0.3411, 0, 0.4457, 0.3351, 0.5412},
                            {0.3993, 0.4457, 0, 0.3607, 0.5772},
                            {0.4161, 0.3351, 0.3607, 0, 0.5780},
                            {0.5556, 0.5412, 0.5772, 0.5780, 0}};
    CondensedDistances d(6);
    auto item = [](int k) { return k == 5 ? 0 : k; };  // item 5 is a copy of item 0
    for (int i = 0; i < 6; ++i)
        for (int j = i + 1; j < 6; ++j) d.at(i, j) = (i == 0 && j == 5) ? 0.0 : a[item(i)][item(j)];
    return d;
}

TEST(AverageLinkage, SameMergesLeavesAndClustersAsScipy) {
    const struct {
        const char* name;
        CondensedDistances distances;
        double threshold;
    } cases[] = {
        {"random, 30 items", random_distances(30, 7, 0.0), 0.6},
        {"many ties (distances to 0.1), 25 items", random_distances(25, 11, 0.1), 0.5},
        {"copies with equal distances", copies_with_ties(), 0.45},
        {"two items", random_distances(2, 3, 0.0), 0.6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = c.distances.size();
        const std::vector<Merge> merges = average_linkage(c.distances);
        const Scipy expected = scipy_linkage(c.distances, c.threshold);
        ASSERT_EQ(merges.size(), expected.merges.size());
        for (std::size_t k = 0; k < merges.size(); ++k) {
            SCOPED_TRACE("merge " + std::to_string(k));
            EXPECT_EQ(merges[k].first, expected.merges[k].first);
            EXPECT_EQ(merges[k].second, expected.merges[k].second);
            EXPECT_NEAR(merges[k].height, expected.merges[k].height, 1e-12);
            EXPECT_EQ(merges[k].size, expected.merges[k].size);
        }
        EXPECT_EQ(leaf_order(merges, n), expected.leaves);
        EXPECT_EQ(partition(flat_clusters(merges, n, c.threshold)), partition(expected.clusters));
    }
}

// Four items worked by hand: a and b (2) join first, then c joins them at
// the mean of 4 and 6, then d at the mean of its three distances.
TEST(AverageLinkage, WorkedExampleAndTheClustersOfItsCuts) {
    CondensedDistances d(4);
    d.at(0, 1) = 2;
    d.at(0, 2) = 4;
    d.at(1, 2) = 6;
    d.at(0, 3) = 9;
    d.at(1, 3) = 9;
    d.at(2, 3) = 12;
    const std::vector<Merge> merges = average_linkage(d);
    ASSERT_EQ(merges.size(), 3u);
    EXPECT_EQ((std::vector<double>{merges[0].height, merges[1].height, merges[2].height}),
              (std::vector<double>{2, 5, 10}));
    EXPECT_EQ(merges[1].first, 2);
    EXPECT_EQ(merges[1].second, 4);  // the group of a and b
    EXPECT_EQ(merges[2].size, 4);
    EXPECT_EQ(leaf_order(merges, 4), (std::vector<int>{3, 2, 0, 1}));
    // Groups join strictly below the threshold: at 5 exactly c stays apart.
    const struct {
        double threshold;
        std::vector<int> clusters;  // per item, numbered in the leaf order
    } cuts[] = {{1, {3, 4, 2, 1}}, {5, {3, 3, 2, 1}}, {5.0001, {2, 2, 2, 1}}, {11, {1, 1, 1, 1}}};
    for (const auto& cut : cuts) EXPECT_EQ(flat_clusters(merges, 4, cut.threshold), cut.clusters) << cut.threshold;
}

TEST(AverageLinkage, NewickTreeWithHeightsAndQuotedLabels) {
    CondensedDistances d(3);
    d.at(0, 1) = 0.2;
    d.at(0, 2) = 0.7;
    d.at(1, 2) = 0.5;
    const std::vector<Merge> merges = average_linkage(d);
    EXPECT_EQ(newick_tree(merges, {"1ldn.pdb", "it's a:site", "x_y"}),
              "('x_y':0.600000,(1ldn.pdb:0.200000,'it''s a:site':0.200000):0.400000);\n");
    EXPECT_EQ(newick_tree({}, {"only"}), "only;\n");
    EXPECT_EQ(newick_tree({}, {}), ";\n");
}

}  // namespace
}  // namespace kavolta

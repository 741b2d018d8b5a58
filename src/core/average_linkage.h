// Average-linkage hierarchical clustering of a symmetric distance matrix: the merges, the tree's leaf order, flat
// clusters under a threshold and the tree as Newick text.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kavolta {

// The distances between n items, each pair once: the pair i < j at
// n*i - i*(i+1)/2 + (j - i - 1) (the layout of SciPy's condensed matrices).
class CondensedDistances {
public:
    explicit CondensedDistances(int n, double value = 0.0)
        : n_(n), values_(n < 2 ? 0 : static_cast<std::size_t>(n) * static_cast<std::size_t>(n - 1) / 2, value) {}
    int size() const { return n_; }
    double& at(int i, int j) { return values_[index(i, j)]; }
    double at(int i, int j) const { return values_[index(i, j)]; }
    const std::vector<double>& values() const { return values_; }

private:
    std::size_t index(int i, int j) const {
        if (i > j) std::swap(i, j);
        const auto n = static_cast<std::int64_t>(n_), a = static_cast<std::int64_t>(i);
        return static_cast<std::size_t>(n * a - a * (a + 1) / 2 + (j - a - 1));
    }
    int n_;
    std::vector<double> values_;
};

// One step of the clustering: two groups joined into a new one. Items are
// the groups 0 to n-1; merge k makes group n + k.
struct Merge {
    int first = 0;        // the smaller group number
    int second = 0;       // the larger one
    double height = 0.0;  // the mean distance between the members of the two groups
    int size = 0;         // items in the new group
};

// The n - 1 merges of average linkage (UPGMA), lowest first: at each step
// the two groups with the smallest mean distance between their members are
// joined. Computed by nearest-neighbour chains (O(n^2) time, the distances
// worked on in place); equal heights keep the order the chains found them
// in, and groups are numbered as SciPy's linkage() numbers them, so that its
// result can be compared row by row. Distances must be finite.
std::vector<Merge> average_linkage(CondensedDistances distances);

// The items in the order the tree draws them: from the last merge down,
// each group's `first` before its `second`.
std::vector<int> leaf_order(const std::vector<Merge>& merges, int n);

// The flat clusters of the tree cut below `threshold`: items whose groups
// were joined at heights strictly below it share a cluster. Clusters are
// numbered from 1 in the leaf order (the first item drawn is in cluster 1).
std::vector<int> flat_clusters(const std::vector<Merge>& merges, int n, double threshold);

// The tree in Newick format, with its line end: each node stands at its
// merge height, an item at 0, so that a branch is as long as the difference
// of the heights it joins (a tree viewer's scale reads in distances).
// Labels are quoted ('...', a quote doubled) unless they hold only letters,
// digits and . - / +. No item gives ";".
std::string newick_tree(const std::vector<Merge>& merges, const std::vector<std::string>& labels);

}  // namespace kavolta

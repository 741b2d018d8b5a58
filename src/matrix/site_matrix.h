// What a matrix keeps of its pairs: d1 of every ordered pair of sites, the symmetric distance, and the tree.
#pragma once

#include <optional>
#include <vector>

#include "core/average_linkage.h"
#include "matrix/site_pairs.h"

namespace kavolta {

// A searched pair: the record of the target site's search against the
// reference site, as a screen of the reference writes it for the target
// (its index is the target site's).
struct PairResult {
    SitePair pair;
    TargetResult result;
};

// d1 of every ordered pair, N x N doubles: the matrix keeps this, never the
// pairs' records, so that its memory does not grow with what it writes.
class SiteMatrix {
public:
    explicit SiteMatrix(int sites);
    int sites() const { return n_; }
    // Records a searched pair; a failed one, or a d1 that is not a number, stays absent.
    void add(const PairResult& pair);
    // d1 of the target searched against the reference (indices from 1); none when not searched.
    std::optional<double> d1(int reference, int target) const;
    // The symmetric distance of two sites: the smaller d1 of the two
    // directions searched (one direction when only one was); none when
    // neither was. 0 for a site with itself.
    std::optional<double> distance(int a, int b) const;

private:
    int n_;
    std::vector<double> d1_;  // row: reference; NaN: absent
};

// The average-linkage tree of the sites that loaded and its flat clusters.
struct MatrixTree {
    std::vector<int> sites;     // the sites in the tree, by index; merge groups number their positions here
    std::vector<Merge> merges;  // lowest first
    std::vector<int> order;     // site indices in the tree's order
    std::vector<int> cluster;   // per site (index - 1): its cluster, from 1 in the tree's order; 0 outside the tree
    int clusters = 0;
};

// Clusters the sites marked `usable` (index - 1) by the symmetric distance,
// a pair without one counting as 1, the largest d1; clusters join sites
// whose groups meet below `threshold`.
MatrixTree cluster_sites(const SiteMatrix& matrix, const std::vector<bool>& usable, double threshold);

}  // namespace kavolta

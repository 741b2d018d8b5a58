// What a matrix keeps of its pairs: d1 of every ordered pair of sites, the symmetric distance, and the tree.
#pragma once

#include <optional>
#include <vector>

#include "core/average_linkage.h"
#include "matrix/matrix_settings.h"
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
    // `significance_sites`: with significance, the sites each reference's E-values count (N - 1), and the
    // matrix keeps every pair's E-value too (N x N doubles more); none without.
    explicit SiteMatrix(int sites, std::optional<long long> significance_sites = std::nullopt);
    int sites() const { return n_; }
    // Records a searched pair; a failed one, or a d1 that is not a number, stays absent.
    void add(const PairResult& pair);
    // d1 of the target searched against the reference (indices from 1); none when not searched.
    std::optional<double> d1(int reference, int target) const;
    // The symmetric distance of two sites: the smaller d1 of the two
    // directions searched (one direction when only one was); none when
    // neither was. 0 for a site with itself.
    std::optional<double> distance(int a, int b) const;

    // With significance: the E-value of the target searched against the reference; none when not searched.
    std::optional<double> evalue(int reference, int target) const;
    // The symmetric E-value of two sites: the smaller of the two directions searched, as `distance` takes the
    // smaller d1 (the better superposition is the pair's); none when neither was. 0 for a site with itself.
    std::optional<double> symmetric_evalue(int a, int b) const;
    // The E-value that stands for a pair not searched: a P-value of 1, every site as good by chance.
    double missing_evalue() const { return static_cast<double>(significance_sites_.value_or(0)); }
    bool has_significance() const { return !e_.empty(); }

private:
    std::size_t at(int reference, int target) const {
        return static_cast<std::size_t>(reference - 1) * static_cast<std::size_t>(n_) +
               static_cast<std::size_t>(target - 1);
    }
    int n_;
    std::optional<long long> significance_sites_;
    std::vector<double> d1_;  // row: reference; NaN: absent
    std::vector<double> e_;   // the same layout; empty without significance
};

// The distance the tree clusters for an E-value: ln(1 + E). It is 0 for E = 0 and close to E for small E, and
// average linkage of it joins two groups while the geometric mean of 1 + E over their pairs stays under 1 + the
// threshold: a cut at E-value X is a cut at height ln(1 + X).
double evalue_distance(double evalue);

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
// whose groups meet below `threshold`. On E-values (`on`), by
// evalue_distance of the symmetric E-value, a pair without one counting as
// missing_evalue(), cut at evalue_distance(threshold): the threshold is an E-value.
MatrixTree cluster_sites(const SiteMatrix& matrix, const std::vector<bool>& usable, double threshold,
                         ClusterDistance on = ClusterDistance::D1);

}  // namespace kavolta
